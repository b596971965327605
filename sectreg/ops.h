// The register operations, in the order the driver runs them.
#pragma once

#include "sectreg/stream.h"

// The creation, the append and their transfer loop give the number of the faulty record at
// which the reading of their data file stopped, 0 when it was read to its end.
long long crat(int dbg);  // build the register from "crat.dat"
void read_fs();           // list the register
long long add_();         // append the records of "add.dat"
long long wR_f(int dbg);  // transfer loop of creation and append
void find01(int dbg);     // queries by trainer ("find01.dat")
void find02(int dbg);     // queries by section and cost ("find02.dat")
void editor_(int dbg);    // cost corrections ("doedit.dat")

// Reads the next record of the register on f into st. A trailing piece shorter than a
// record is not one: it leaves st as it was and gives false, as does the end of the file.
bool read_register_record(file_stream& f);

// Closes an operation's writing: a failed write to the register (register_ok false) or to
// the report (the report is flushed here) stops the run.
void check_writes(bool register_ok);
