// Placeholder: the operations are still to come.
#include "sectreg/ops.h"
void crat(int) {}
void add_() {}
void wR_f(int) {}
