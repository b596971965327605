// The register operations, in the order the driver runs them.
#pragma once

#include "sectreg/stream.h"

class row_table;

// The creation, the append and their transfer loop give the number of the faulty record at
// which the reading of their data file stopped, 0 when it was read to its end. The operations
// that write rows of the register's records take the run's table of rows (row_table.h): they
// copy the rows kept there and keep those they make.
long long crat(int dbg, row_table& rows);  // build the register from "crat.dat"
void read_fs(row_table& rows);             // list the register
long long add_(row_table& rows);           // append the records of "add.dat"
// The transfer loop of creation and append; the first record written is record number first.
long long wR_f(int dbg, row_table& rows, std::size_t first);
void find01(int dbg);                   // queries by trainer ("find01.dat")
void find02(int dbg, row_table& rows);  // queries by section and cost ("find02.dat")
void editor_(int dbg);                  // cost corrections ("doedit.dat")

// Closes an operation's writing: a failed write to the register (register_ok false) or to
// the report (the report is flushed here) stops the run.
void check_writes(bool register_ok);
