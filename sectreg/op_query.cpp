// Placeholder: the operations are still to come.
#include "sectreg/ops.h"
void find01(int) {}
void find02(int) {}
