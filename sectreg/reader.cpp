// Placeholder: to be replaced by the real reader.
#include "sectreg/reader.h"

void read_line(file_stream& in, char* buf, std::size_t) { in.set_fail(); buf[0] = '\0'; }
void read_name_line(file_stream& in, char* buf) { in.set_fail(); buf[0] = '\0'; }
void skip_line_rest(file_stream& in, char* sink) { in.set_fail(); sink[0] = '\0'; }
void read_float(file_stream&, float&) {}
void read_int(file_stream&, std::int16_t&) {}
file_stream& operator>>(file_stream& in, stud&) { in.set_fail(); return in; }
