// Placeholder: the operations are still to come.
#include "sectreg/ops.h"
void editor_(int) {}
