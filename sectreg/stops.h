// Every way the register program stops early, with its box text and exit status.
#pragma once

#include <string>

#include "sectreg/stream.h"

enum class stop_reason {
    report_open,     // "l7_out.txt" cannot be opened (waits for a key first)
    crat_data,       // creation: "crat.dat"
    crat_binary,     // creation: "binary.bin"
    list_binary,     // listing: "binary.bin"
    find01_data,     // trainer query: "find01.dat"
    find01_binary,   // trainer query: "binary.bin"
    find02_data,     // section query: "find02.dat"
    find02_binary,   // section query: "binary.bin"
    add_data,        // append: "add.dat"
    add_binary,      // append: "binary.bin"
    edit_data,       // correction: "doedit.dat"
    edit_binary,     // correction: "binary.bin"
    binary_write,    // a write to "binary.bin" failed
    report_write,    // a write to "l7_out.txt" failed
    data_read,       // a read of a data file failed (not its end)
    binary_read,     // a read of "binary.bin" failed (not its end)
    folder_busy,     // another run holds the folder (or the report's own lock)
    out_of_memory,   // an allocation failed
    output_is_file,  // the standard output or error is the report or the register
};

// The program's failure box: prnborder with the light red frame.
void pri(const char* s);

// Shows the box of the stop and ends the process with its status. Nothing is closed here:
// ending the process writes out and closes whatever is still open. With an error number
// (errno, or file_stream::not_regular) the box is followed by one line that names the file
// and the system's reason, "crat.dat: No such file or directory"; the file is the stop's
// own unless another is given.
[[noreturn]] void stop(stop_reason why, int error = 0, const char* file = nullptr);

// The stop for a standard output or error that is the report or the register itself: nothing
// is opened, and nothing goes into that file; the box shows on the terminal, or on the
// standard error where that is not the file.
[[noreturn]] void stop_output_is_file(bool out_is_file, bool err_is_file);

// The same with a line of its own under the box (code page 866).
[[noreturn]] void stop_with_line(stop_reason why, const std::string& line);

// The stop for a failed open of f, with the error of its open.
[[noreturn]] void stop_on_open(stop_reason why, const file_stream& f);

// The stop for a failed read of f: the register is the one file read in binary mode, every
// other file read is a data file. Installed as the streams' read-error handler by the driver.
[[noreturn]] void stop_on_read_error(const file_stream& f);

// The stop for a failed write to f (the register, or the report), installed as the streams'
// write-error handler by the driver. Does nothing while the process already ends by a stop:
// what is written out on the way may fail again.
void stop_on_write_error(const file_stream& f);

// The stop for an allocation that failed: installed as the new handler. The box, what the
// report and the standard output hold written out, and the status.
[[noreturn]] void stop_out_of_memory();
// The new handler: memory that only saves time is given back first, and the allocation tried
// again; without any, that stop.
void failed_allocation();
// What gives such memory back (true when it gave some), set by the run that holds it.
void at_failed_allocation(bool (*give_back)());

// What a stop for memory does last, after its box (nullptr: nothing): set while the closing
// step has a copy of the report for the editor, so that the copy is named or removed.
void at_memory_stop(void (*last)());

// The line on the console for a lock that cannot be had here (not one held by another run):
// the run goes on without it.
void tell_unlocked(const char* file, int error);

// The text of "file: reason" in code page 866, the reason being the system's text for error
// in the user's locale (LC_MESSAGES from the environment), or the C locale's where the
// user's cannot be shown in code page 866. At most 255 bytes.
std::string reason_line(const char* file, int error);

// The exit status of a stop (never 0).
int exit_status(stop_reason why);
