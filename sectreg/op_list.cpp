// Listing of the register, and what every operation on the register shares.
#include <cstddef>

#include "platform/cp866.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/row_table.h"
#include "sectreg/stops.h"

void check_writes(bool register_ok) {
    if (!register_ok) stop(stop_reason::binary_write);
    if (!fout.flush() || fout.failed()) stop(stop_reason::report_write, fout.error());
}

void read_fs(row_table& rows) {
    // 64-bit totals: a register can hold more sportsmen and records than a float or a
    // 16-bit count would add up exactly.
    long long n = 0;
    long long s = 0;
    fout << "\n\t\tЧТЕНИЕ ФАЙЛА\n"_cp;
    if (!fin.open(register_name, file_stream::mode::read, true))
        stop_on_open(stop_reason::list_binary, fin);
    p_header();
    register_pieces pieces(fin);
    row_writer out(fout, rows);
    while (pieces.next(st)) {
        rows.prefetch(static_cast<std::size_t>(n) + 32);
        out.put(static_cast<std::size_t>(n), st);
        s += st.sprtmen_q;
        ++n;
    }
    fout << header[5] << "\n\nОбщее количество спортсменов: "_cp << s
         << "\nКолличество структур в файле: "_cp << n << endl;
    fin.close();
    check_writes(true);
}
