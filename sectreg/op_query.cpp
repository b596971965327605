// Queries on the register: by trainer ("find01.dat"), by section and cost ("find02.dat").
#include <cstring>
#include <memory>

#include "platform/cp866.h"
#include "sectreg/filter.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/stops.h"

namespace {

// Back to the first record for the next trainer. A trailing piece read at the end of the
// last search leaves the stream failed; the register is then opened afresh.
void rewind_register() {
    io.seek_begin();
    if (io.good()) return;
    io.close();
    if (!io.open(register_name, file_stream::mode::read, true))
        stop_on_open(stop_reason::find01_binary, io);
}

// The search record by record from the first, for a register too large to hold: the first
// record of the trainer lands in st.
bool scan_for_trainer(const char* name) {
    rewind_register();
    while (io.peek() != -1 && read_register_record(io))
        if (std::strcmp(st.FN_trainer, name) == 0) return true;
    return false;
}

bool cost_passes(float record_cost, float cost) { return cost <= record_cost || cost == 0; }
bool cost_passes(const stud& r, float cost) { return cost_passes(r.cost_ts, cost); }

}  // namespace

void find01(int dbg) {
    char name[10];
    if (!fin.open("find01.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::find01_data, fin);
    fout << "\n           Поиск по ФИО Тренера\n\n"_cp;
    if (!io.open(register_name, file_stream::mode::read, true))
        stop_on_open(stop_reason::find01_binary, io);
    held_register reg;  // read once for all the queries, unless it is too large to hold
    reg.load(io);
    while (fin.peek() != -1) {
        read_name_line(fin, name);
        filter_(name, dbg);
        fout << "\nИщем тренера - \""_cp << name << "\"\n";
        if (name[0] == '\0') {
            fout << "[ НЕТ ДАННЫХ ДЛЯ ПОИСКА ]\n"_cp;
            continue;
        }
        const bool found = reg.held() ? reg.find_trainer(name, st) : scan_for_trainer(name);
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
    char rest[80];
    // An unreadable threshold keeps the one before it; before the first query it is 0.
    float cost = 0;
    if (!fin.open("find02.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::find02_data, fin);
    held_register reg;  // read at the first query that opens the register
    std::unique_ptr<row_cache> rows;  // the rows of its sections' records, by their places
    fout << "\n\nПоиск по названию секции и по стоимости тренировки\n"_cp;
    while (fin.peek() != -1) {
        read_name_line(fin, section);
        filter_(section, dbg);
        read_float(fin, cost);
        skip_line_rest(fin, rest);
        long long k = 0;  // matches can pass 2^31
        fout << "\nИщем в секции - \""_cp << section << "\" тренировки стоимостью >= $"_cp << cost
             << "\n";
        if (section[0] == '\0' && cost == 0) {
            fout << "[Отсутствуют данные для поиска!]\n"_cp;
            continue;
        }
        if (!io.open(register_name, file_stream::mode::read, true))
            stop_on_open(stop_reason::find02_binary, io);
        reg.load_once(io);
        if (reg.held()) {
            const held_register::records matches = reg.section(section);
            // The rows are kept by their places in the section lists, once those are made (a
            // query for every section needs none), and only where they fit in the budget
            // beside the register and its index, the memory a held register may take.
            if (!rows && reg.places() > 0) {
                rows = std::make_unique<row_cache>(reg.places());
                const std::size_t with_index = reg.size() * (sizeof(stud) + 2 * sizeof(float));
                if (with_index + rows->bytes() > register_budget())
                    rows = std::make_unique<row_cache>(0);
            }
            for (auto r = matches.begin(); r != matches.end(); ++r) {
                if (!cost_passes(r.cost(), cost)) continue;
                if (rows)
                    fout.row(*r, r.place(), *rows);
                else
                    fout << *r;
                ++k;
            }
            reg.end_of_search(st);  // st as the search through the file leaves it
        } else {
            while (read_register_record(io)) {
                const bool name_ok = section[0] == '\0' || std::strcmp(st.s_name, section) == 0;
                if (name_ok && cost_passes(st, cost)) {
                    fout << st;
                    ++k;
                }
            }
        }
        if (k == 0) fout << "[Ничего не найдено!]\n"_cp;
        io.close();
    }
    fin.close();
    io.close();
    check_writes(true);
}
