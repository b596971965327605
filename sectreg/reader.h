// Reading the data files: the record reader and the input rules all data files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sectreg/record.h"

// Line read into buf of capacity n: takes characters up to a LF (consumed, not stored) or
// until n - 1 are stored.
void read_line(file_stream& in, char* buf, std::size_t n);

// A name line: the first 9 characters of the line, blanks included, into buf (capacity 10);
// the rest of the line, up to and including its line end, is skipped. At the end of the
// data: end-of-file, and failed only if no character was stored.
void read_name_line(file_stream& in, char* buf);

// The rest of a numbers line, skipped whole with its line end; at most 79 characters of it
// are kept in sink (capacity 80).
void skip_line_rest(file_stream& in, char* sink);

// The whitespace of the data files: what the float and integer reads skip, and what may
// follow the last record (a file that ends in it has no broken record).
bool is_space(int c);

// Float read and integer read of the data files (whitespace skipped first).
void read_float(file_stream& in, float& v);
void read_int(file_stream& in, std::int16_t& v);

// One record into r: both names trimmed (with the trace when trace is set), the three
// numbers, the rest of the numbers line into rest (capacity 80). True only when all three
// numbers were read.
bool read_record(file_stream& in, stud& r, int trace, char* rest);

// The same by the general rule alone, read after read: the definition that read_record's
// whole-record way (a record taken from the buffer at once) must give the same as, and its
// fallback. The whole-record way made the batch 1.11-1.15 times as fast, side by side.
bool read_record_by_rule(file_stream& in, stud& r, int trace, char* rest);

// The record reader: section name, trainer name (both trimmed, with trace), the three
// numbers, the rest of the numbers line into T.
file_stream& operator>>(file_stream& in, stud& r);
