// Queries on the register: by trainer ("find01.dat"), by section and cost ("find02.dat").
#include <cstring>
#include <memory>
#include <vector>

#include "platform/cp866.h"
#include "platform/memory.h"
#include "sectreg/filter.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/query_pass.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/stops.h"

namespace {

bool cost_passes(float record_cost, float cost) { return cost <= record_cost || cost == 0; }

// The rows of the matches whose cost passes, from the one at from on, built afresh; returns
// their count.
long long write_built(const held_register::records& matches, float cost, std::size_t from = 0) {
    long long k = 0;
    for (std::size_t pos = from; pos < matches.size(); ++pos) {
        if (!cost_passes(matches.cost(pos), cost)) continue;
        fout << matches[pos];
        ++k;
    }
    return k;
}

// The rows kept of the named sections' records, so that a query of a section only copies:
// all read back from the last listing at once where it holds the register's records, else
// a section's built at its first query. By the section's first place: whether that has been done,
// and whether every row of it could be kept.
class section_rows {
public:
    section_rows(row_cache& rows, std::size_t places) : rows_(rows), state_(places, unbuilt) {}

    row_cache& rows() { return rows_; }

    // Every section's rows at once, read back from the report's last listing, which holds
    // the rows of the register's records in turn: cheaper than making them from records that
    // lie scattered. Where not all can be had, the rest are made as their sections are asked.
    void from_listing(const held_register& reg) {
        const std::size_t n = reg.size();
        // Each record's place in the lists, plus one; 0 for a record in none.
        const memory::block<std::uint32_t> place = memory::take_for<std::uint32_t>(n);
        if (!place) return;
        for (std::size_t p = 0; p < reg.places(); ++p)
            place[reg.record_at(p)] = static_cast<std::uint32_t>(p + 1);
        bool kept = true;
        const std::size_t done = register_rows.each_row(n, [&](std::size_t i, const char* row) {
            if (place[i] != 0) kept = rows_.put(place[i] - 1, row) && kept;
        });
        all_ = kept && done == n;
    }

    // Whether all the rows of the section of these matches are kept, built now if not yet.
    bool all_kept(const held_register::records& matches) {
        if (all_) return true;
        const std::size_t first = matches.place(0);
        if (state_[first] == unbuilt) {
            bool all = true;
            for (std::size_t pos = 0; pos < matches.size(); ++pos)
                all = rows_.kept(first + pos, matches[pos]) != nullptr && all;
            state_[first] = all ? kept : partly;
        }
        return state_[first] == kept;
    }

private:
    enum : unsigned char { unbuilt, kept, partly };
    row_cache& rows_;
    std::vector<unsigned char> state_;
    bool all_ = false;  // every section's rows are kept
};

// The rows of every record whose cost passes, read back from the report's listing where it
// holds them all (they are the register's records in turn), built afresh from where it no
// longer can.
long long write_every(const held_register::records& every, float cost, bool listed) {
    long long k = 0;
    const std::size_t done =
        listed
            ? register_rows.write_back(
                  every.size(), [&](std::size_t i) { return cost_passes(every.cost(i), cost); }, k)
            : 0;
    return k + write_built(every, cost, done);
}

// The same from the rows kept by place, for a named section's matches: the kept rows of each
// stretch of passing costs go out as one piece. A section whose rows could not all be kept
// (no memory for them) has its rows built afresh.
long long write_kept(const held_register::records& matches, float cost, section_rows& sections) {
    if (!fout.takes_kept_rows() || matches.size() == 0 || !matches.places_in_turn() ||
        !sections.all_kept(matches))
        return write_built(matches, cost);
    const char* const kept = sections.rows().built(matches.place(0));
    const std::size_t n = matches.size();
    long long k = 0;
    std::size_t pos = 0;
    while (pos < n) {
        while (pos < n && !cost_passes(matches.cost(pos), cost)) ++pos;
        const std::size_t from = pos;
        while (pos < n && cost_passes(matches.cost(pos), cost)) ++pos;
        if (pos > from) fout.kept_rows(kept + from * row_width, (pos - from) * row_width);
        k += static_cast<long long>(pos - from);
    }
    return k;
}

}  // namespace

void find01(int dbg) {
    char name[10];
    if (!fin.open("find01.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::find01_data, fin);
    fout << "\n           Поиск по ФИО Тренера\n\n"_cp;
    if (!io.open(register_name, file_stream::mode::read, true))
        stop_on_open(stop_reason::find01_binary, io);
    // The first record of every trainer, read once for all the queries, unless its names
    // take too much memory: then one pass over the register for each batch of queries.
    first_records trainers;
    trainers.read(io, name_index::field::trainer);
    query_pass::trainer_queries queries(fin, dbg);
    while (queries.next(name)) {
        fout << "\nИщем тренера - \""_cp << name << "\"\n";
        if (name[0] == '\0') {
            fout << "[ НЕТ ДАННЫХ ДЛЯ ПОИСКА ]\n"_cp;
            continue;
        }
        const bool found =
            trainers.held() ? trainers.find(name, st) != first_records::none : queries.find(io, st);
        if (found)
            fout << st;
        else
            fout << "[ Запись с тренером "_cp << name << " не найдена \n"_cp;
    }
    fin.close();
    io.close();
    check_writes(true);
}

void find02(int dbg) {
    char section[10];
    // An unreadable threshold keeps the one before it; before the first query it is 0.
    float cost = 0;
    if (!fin.open("find02.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::find02_data, fin);
    held_register reg;                // read at the first query that opens the register
    bool tried = false;               // whether that has been tried
    bool listed = false;              // its records are those the report's last listing holds
    std::unique_ptr<row_cache> rows;  // the rows of its sections' records, by their places
    std::unique_ptr<section_rows> sections;
    // Where the register is not held: one pass over it for each batch of queries.
    query_pass::section_queries queries(fin, dbg);
    fout << "\n\nПоиск по названию секции и по стоимости тренировки\n"_cp;
    while (queries.next(section, cost)) {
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
            // The records the listing keeps and the copy held here are one and the same once
            // compared; until then both take memory, and the budget is for both.
            if (register_rows.bytes() + register_file_bytes() > register_budget())
                register_rows.drop();
            // Where the records are those the last listing wrote, they serve as its kept
            // records too, until handed over at the end.
            if (reg.load(io)) {
                listed = register_rows.holds(reg.data(), reg.size());
                if (listed)
                    register_rows.lend_to(reg.data());
                else
                    register_rows.drop();
            }
        }
        if (reg.held()) {
            const held_register::records matches = reg.section(section);
            // A named section's rows are kept by their places in the section lists, and only
            // where they fit in the budget beside the register and its index, the memory a
            // held register may take.
            if (matches.places_in_turn() && !rows && reg.places() > 0) {
                rows = std::make_unique<row_cache>(reg.places());
                const std::size_t with_index = reg.size() * (sizeof(stud) + 2 * sizeof(float));
                if (with_index + rows->bytes() > register_budget())
                    rows = std::make_unique<row_cache>(0);
                else
                    sections = std::make_unique<section_rows>(*rows, reg.places());
                if (sections && listed) sections->from_listing(reg);
            }
            if (!matches.places_in_turn())
                k = write_every(matches, cost, listed);
            else
                k = sections ? write_kept(matches, cost, *sections) : write_built(matches, cost);
            reg.end_of_search(st);  // st as the search through the file leaves it
        } else {
            k = queries.answer(io);
        }
        if (k == 0) fout << "[Ничего не найдено!]\n"_cp;
        io.close();
    }
    if (listed) {
        const std::size_t n = reg.size();
        register_rows.take(reg.hand_over(), n);
    }
    fin.close();
    io.close();
    check_writes(true);
}
