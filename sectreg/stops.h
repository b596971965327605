// Every way the register program stops early, with its box text and exit status.
#pragma once

#include "sectreg/stream.h"

enum class stop_reason {
    report_open,    // "l7_out.txt" cannot be opened (waits for a key first)
    crat_data,      // creation: "crat.dat"
    crat_binary,    // creation: "binary.bin"
    list_binary,    // listing: "binary.bin"
    find01_data,    // trainer query: "find01.dat"
    find01_binary,  // trainer query: "binary.bin"
    find02_data,    // section query: "find02.dat"
    find02_binary,  // section query: "binary.bin"
    add_data,       // append: "add.dat"
    add_binary,     // append: "binary.bin"
    edit_data,      // correction: "doedit.dat"
    edit_binary,    // correction: "binary.bin"
    binary_write,   // a write to "binary.bin" failed
    report_write,   // a write to "l7_out.txt" failed
    data_read,      // a read of a data file failed (not its end)
    binary_read,    // a read of "binary.bin" failed (not its end)
    folder_busy,    // another run holds the folder
};

// The program's failure box: prnborder with the light red frame.
void pri(const char* s);

// Shows the box of the stop and ends the process with its status. Nothing is closed here:
// ending the process writes out and closes whatever is still open.
[[noreturn]] void stop(stop_reason why);

// The stop for a failed read of f: the register is the one file read in binary mode, every
// other file read is a data file. Installed as the streams' read-error handler by the driver.
[[noreturn]] void stop_on_read_error(const file_stream& f);

// The exit status of a stop (never 0).
int exit_status(stop_reason why);
