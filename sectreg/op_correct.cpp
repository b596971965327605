// Cost corrections in place, as "doedit.dat" asks.
#include <cstring>

#include "platform/cp866.h"
#include "sectreg/filter.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/query_pass.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/stops.h"

void editor_(int dbg) {
    query_pass::request q;  // a section and its new cost
    fout << "\n\n\t\tКоррекция файла\n\n"_cp;
    if (!fin.open("doedit.dat", file_stream::mode::read, false))
        stop_on_open(stop_reason::edit_data, fin);
    // One pass over the register for each batch of requests.
    query_pass::first_requests requests = query_pass::correction_requests(fin, dbg);
    while (requests.next(q)) {
        const char* const name = q.name;
        if (name[0] == '\0') {
            fout << "\nНет данных для поиска корректируемой \t\t\tструкруты\n\n"_cp;
            continue;
        }
        if (!q.cost_read) {
            // Without a cost there is nothing to put in: no record is touched.
            fout << "[Коррекция секции "_cp << name << " не выполнена: стоимость не прочитана!]"_cp
                 << endl;
            continue;
        }
        if (!io.open(register_name, file_stream::mode::update, true))
            stop_on_open(stop_reason::edit_binary, io);
        const std::size_t at = requests.find(io, st);
        if (at != name_index::none) {
            fout << st;
            st.cost_ts = q.cost;
            p();
            // Back to the start of the record just read, and the changed record over it.
            io.seek_begin(static_cast<long>(at) * z);
            io.write(&st, static_cast<std::size_t>(z));
            requests.put(at, st);
        } else {
            fout << "[Секция "_cp << name << " не найдена!]"_cp << endl;
        }
        check_writes(io.close());
    }
    fin.close();
    io.close();
    check_writes(true);
}
