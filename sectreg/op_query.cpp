// Queries on the register: by trainer ("find01.dat"), by section and cost ("find02.dat").
#include <cstring>
#include <vector>

#include "platform/cp866.h"
#include "sectreg/filter.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/query_pass.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/row_table.h"
#include "sectreg/stops.h"

namespace {

// The rows of the matches whose cost passes, copied from the run's table where it keeps
// them; their count.
long long write_matches(const held_register::records& matches, float cost, row_table& rows) {
    long long k = 0;
    row_writer out(fout, rows);
    constexpr std::size_t ahead = 64;
    for (std::size_t pos = 0; pos < matches.size(); ++pos) {
        if (pos + ahead < matches.size() && cost_passes(matches.cost(pos + ahead), cost))
            rows.prefetch(matches.number(pos + ahead));
        if (!cost_passes(matches.cost(pos), cost)) continue;
        out.put(matches.number(pos), matches[pos]);
        ++k;
    }
    return k;
}

// The same for a named section's matches whose rows all lie, kept, one after another from run
// on (the table laid out by section): each stretch of passing costs goes out as one piece.
long long write_in_turn(const held_register::records& matches, float cost, const char* run) {
    const std::size_t n = matches.size();
    long long k = 0;
    std::size_t pos = 0;
    while (pos < n) {
        while (pos < n && !cost_passes(matches.cost(pos), cost)) ++pos;
        const std::size_t from = pos;
        while (pos < n && cost_passes(matches.cost(pos), cost)) ++pos;
        if (pos > from) fout.kept_rows(run + from * row_width, (pos - from) * row_width);
        k += static_cast<long long>(pos - from);
    }
    return k;
}

}  // namespace

void find01(int dbg) {
    query_pass::request q;
    if (!fin.open("find01.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::find01_data, fin);
    fout << "\n           Поиск по ФИО Тренера\n\n"_cp;
    if (!io.open(register_name, file_stream::mode::read, true))
        stop_on_open(stop_reason::find01_binary, io);
    // One pass over the register for each batch of queries.
    query_pass::first_requests queries = query_pass::trainer_queries(fin, dbg);
    while (queries.next(q)) {
        fout << "\nИщем тренера - \""_cp << q.name << "\"\n";
        if (q.name[0] == '\0') {
            fout << "[ НЕТ ДАННЫХ ДЛЯ ПОИСКА ]\n"_cp;
            continue;
        }
        if (queries.find(io, st) != name_index::none)
            fout << st;
        else
            fout << "[ Запись с тренером "_cp << q.name << " не найдена \n"_cp;
    }
    fin.close();
    io.close();
    check_writes(true);
}

void find02(int dbg, row_table& rows) {
    query_pass::request q;  // a section and its threshold
    if (!fin.open("find02.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::find02_data, fin);
    held_register reg;      // the table's records, at the first query that opens the register
    bool tried = false;     // whether that has been tried
    bool borrowed = false;  // it holds them
    bool arranged = false;  // the table's rows have been laid out section by section
    const std::uint32_t* order = nullptr;  // then the records section by section, as laid out
    // By a section's first place in that order: whether its rows are all kept (1) or not (2),
    // once asked (0 before).
    std::vector<unsigned char> in_turn;
    // Where the register is not held: one pass over it for each batch of queries.
    query_pass::section_queries queries(fin, dbg);
    fout << "\n\nПоиск по названию секции и по стоимости тренировки\n"_cp;
    while (queries.next(q)) {
        const char* const section = q.name;
        const float cost = q.cost;
        long long k = 0;  // matches can pass 2^31
        fout << "\nИщем в секции - \""_cp << section << "\" тренировки стоимостью >= $"_cp << cost
             << "\n";
        if (section[0] == '\0' && cost == 0) {
            fout << "[Отсутствуют данные для поиска!]\n"_cp;
            continue;
        }
        if (!io.open(register_name, file_stream::mode::read, true))
            stop_on_open(stop_reason::find02_binary, io);
        if (!tried) {
            tried = true;
            // Where the file holds the records the table keeps, they serve as the held
            // register; else the one pass, which takes the budget the table gives back.
            rows.lend();
            borrowed = reg.borrow(io, rows.records(), rows.size());
            if (!borrowed) {
                rows.end_loan();
                rows.clear();
            }
        }
        if (borrowed) {
            const held_register::records matches = reg.section(section);
            if (matches.named() && !arranged) {
                // The sections' rows laid out one after another, so that a query copies its
                // section's rows in long pieces instead of from all over the table.
                arranged = true;
                std::size_t count = 0;
                order = reg.by_section(count);
                if (rows.arrange(order, count))
                    in_turn.assign(count, 0);
                else
                    order = nullptr;
            }
            if (order && matches.named() && matches.size() > 0 && fout.takes_kept_rows()) {
                const std::size_t first = static_cast<std::size_t>(matches.numbers() - order);
                if (in_turn[first] == 0)
                    in_turn[first] = rows.all_kept(first, matches.size()) ? 1 : 2;
                k = in_turn[first] == 1 ? write_in_turn(matches, cost, rows.rows_at(first))
                                        : write_matches(matches, cost, rows);
            } else {
                k = write_matches(matches, cost, rows);
            }
            reg.end_of_search(st);  // st as the search through the file leaves it
        } else {
            k = queries.answer(io);
        }
        if (k == 0) fout << "[Ничего не найдено!]\n"_cp;
        io.close();
    }
    if (borrowed) rows.end_loan();
    fin.close();
    io.close();
    check_writes(true);
}
