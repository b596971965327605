// Placeholder: to be replaced by the real formats.
#include "sectreg/numfmt.h"

std::size_t format_float(float, char* buf) { buf[0] = '\0'; return 0; }
std::size_t format_int(long long, char* buf) { buf[0] = '\0'; return 0; }
