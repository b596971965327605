// The register operations, in the order the driver runs them.
#pragma once

void crat(int dbg);    // build the register from "crat.dat"
void read_fs();        // list the register
void add_();           // append the records of "add.dat"
void wR_f(int dbg);    // transfer loop of creation and append
void find01(int dbg);  // queries by trainer ("find01.dat")
void find02(int dbg);  // queries by section and cost ("find02.dat")
void editor_(int dbg); // cost corrections ("doedit.dat")
