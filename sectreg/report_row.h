// One table row of the report, built in memory: shared by the report stream and the threads
// that format rows for it.
#pragma once

#include <cstddef>
#include <string_view>

#include "sectreg/record.h"

// The most one row can take while it is built (a little more than it keeps).
inline constexpr std::size_t row_room = 2 * 10 + 3 * (24 + 16) + 16;

// Builds the row of s at o, every field left-adjusted in its width, ended by line_end (at most
// two bytes); returns the end. Up to row_room bytes from o may change.
char* put_row(char* o, const stud& s, std::string_view line_end);
