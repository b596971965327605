// Cost corrections in place, as "doedit.dat" asks.
#include <cstring>

#include "platform/cp866.h"
#include "sectreg/filter.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/stops.h"

namespace {

// The search record by record from the first, for a register too large to hold: the first
// record of the section lands in st. Its number, or none.
std::size_t scan_for_section(const char* name) {
    for (std::size_t at = 0; read_register_record(io); ++at)
        if (std::strcmp(st.s_name, name) == 0) return at;
    return first_records::none;
}

}  // namespace

void editor_(int dbg) {
    char name[10];
    char t[80];
    float cost = 0;
    fout << "\n\n\t\tКоррекция файла\n\n"_cp;
    if (!fin.open("doedit.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::edit_data, fin);
    // The first record of every section, read at the first request that opens the register.
    first_records sections;
    bool read = false;
    while (fin.peek() != -1) {
        read_name_line(fin, name);
        filter_(name, dbg);
        // A read on a stream that is not good sets no flag: the cost was read only when the
        // stream was good before it and has not failed in it.
        const bool ready = fin.good();
        read_float(fin, cost);
        const bool cost_read = ready && !fin.fail();
        skip_line_rest(fin, t);
        if (name[0] == '\0') {
            fout << "\nНет данных для поиска корректируемой \t\t\tструкруты\n\n"_cp;
            continue;
        }
        if (!cost_read) {
            // Without a cost there is nothing to put in: no record is touched.
            fout << "[Коррекция секции "_cp << name << " не выполнена: стоимость не прочитана!]"_cp
                 << endl;
            continue;
        }
        if (!io.open(register_name, file_stream::mode::update, true))
            stop_on_open(stop_reason::edit_binary, io);
        if (!read) {
            read = true;
            sections.read(io, name_index::field::section);
        }
        const std::size_t at =
            sections.held() ? sections.find(name, st) : scan_for_section(name);
        if (at != first_records::none) {
            fout << st;
            st.cost_ts = cost;
            p();
            // Back to the start of the record just read, and the changed record over it.
            io.seek_begin(static_cast<long>(at) * z);
            io.write(&st, static_cast<std::size_t>(z));
            if (sections.held()) sections.put(at, st);
        } else {
            fout << "[Секция "_cp << name << " не найдена!]"_cp << endl;
        }
        check_writes(io.close());
    }
    fin.close();
    io.close();
    check_writes(true);
}
