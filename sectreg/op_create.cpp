// Creation of the register from "crat.dat" and its append from "add.dat".
#include <cstdint>
#include <cstring>

#include "platform/cp866.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/reader.h"
#include "sectreg/record.h"
#include "sectreg/report.h"
#include "sectreg/row_table.h"
#include "sectreg/stops.h"

namespace {

// The data file that the transfer loop is reading, named in its error line, and the stop for
// a failed open of it.
const char* data_file = "crat.dat";
stop_reason data_open_stop = stop_reason::crat_data;

// Whether everything from the start of record number bad (1-based) of the data file to its
// end is whitespace, that is, the file just ends there. The file is read again from its
// start on a stream of its own, so no memory grows with the file.
bool only_space_from(long long bad) {
    if (!fin.regular()) {
        // A FIFO or a device cannot be read again from the start: the rest is read on from
        // the stream itself. What the faulty record took of it was blank only if both its
        // names came out empty (a name line holds its first characters).
        if (st.s_name[0] != '\0' || st.FN_trainer[0] != '\0') return false;
        fin.clear();
        for (int c = fin.get(); c != -1; c = fin.get())
            if (!is_space(c)) return false;
        return true;
    }
    file_stream scan;
    // Unopened, the file cannot tell blank lines from a broken record: the run stops as at
    // any failed open of it, rather than report a broken record that may not be there.
    if (!scan.open(data_file, file_stream::mode::read, false)) stop_on_open(data_open_stop, scan);
    stud r{};
    char sink[80];
    for (long long i = 1; i < bad; ++i) read_record(scan, r, 0, sink);
    for (int c = scan.get(); c != -1; c = scan.get())
        if (!is_space(c)) return false;
    return true;
}

// For records whose numbers in the register are not known.
constexpr std::size_t no_number = ~std::size_t{0};

// The bytes after a name's NUL go out as zeros, so the register does not carry what the
// buffer held before.
void clear_tail(char (&name)[10]) {
    // A word and two bytes rather than a call for every name; the word's first bytes are the
    // name's first (the name index reads names the same way).
    const std::size_t l = name_length(name);
    std::uint64_t w = load_word(name);
    if (l < 8) w &= (std::uint64_t{1} << (8 * l)) - 1;
    std::memcpy(name, &w, 8);
    if (l < 9) name[8] = 0;
    if (l < 10) name[9] = 0;
}

}  // namespace

long long wR_f(int, row_table& rows, std::size_t first) {
    long long number = 0;  // a data file can hold more than 2^31 records
    bool broken = false;
    row_writer out(fout, rows);
    while (fin.peek() != -1) {
        ++number;
        if (!read_record(fin, st, 1, T)) {
            broken = !only_space_from(number);
            break;
        }
        clear_tail(st.s_name);
        clear_tail(st.FN_trainer);
        io.write(&st, static_cast<std::size_t>(z));
        out.put(first == no_number ? no_number : first++, st);
    }
    fout << header[5] << endl;
    if (!broken) return 0;
    fout << "[Запись "_cp << number << " файла "_cp << data_file
         << " содержит ошибку: чтение файла прекращено!]"_cp << endl;
    return number;
}

long long crat(int dbg, row_table& rows) {
    fout << "\n\t\tСоздание файла\n"_cp;
    data_file = "crat.dat";
    data_open_stop = stop_reason::crat_data;
    if (!fin.open(data_file, file_stream::mode::read, false)) stop_on_open(data_open_stop, fin);
    if (!io.open(register_name, file_stream::mode::write, true))
        stop_on_open(stop_reason::crat_binary, io);
    p_header();
    rows.clear();  // a new register
    const long long stopped_at = wR_f(dbg, rows, 0);
    fin.close();
    check_writes(io.close());
    return stopped_at;
}

long long add_(row_table& rows) {
    fout << "\n\n\t\tДополнение файла новыми записями\n"_cp;
    data_file = "add.dat";
    data_open_stop = stop_reason::add_data;
    if (!fin.open(data_file, file_stream::mode::read, false)) stop_on_open(data_open_stop, fin);
    if (!io.open(register_name, file_stream::mode::append, true))
        stop_on_open(stop_reason::add_binary, io);
    for (int i = 1; i <= 4; ++i) fout << header[i] << endl;
    // The records go after those the file holds (a trailing piece shorter than a record
    // shifts them all: then no record is where the table would keep it).
    const std::size_t bytes = register_file_bytes();
    const std::size_t first = bytes % sizeof(stud) == 0 ? bytes / sizeof(stud) : no_number;
    const long long stopped_at = wR_f(0, rows, first);
    fin.close();
    check_writes(io.close());
    return stopped_at;
}
