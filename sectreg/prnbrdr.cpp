// Placeholder until the console layer lands.
#include "sectreg/prnbrdr.h"

#include <cstring>
#include <unistd.h>

void prnborder(const char* errormsg, int) {
    if (::write(2, errormsg, std::strlen(errormsg)) < 0) return;
}
