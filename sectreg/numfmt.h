// The two number formats of the report, exact and in integers: the float format of the report's
// rows is the batch's largest single cost of formatting (15.7 ns a value against 263 for the
// library's "%g", measured side by side).
#pragma once

#include <cstddef>

// Room for the longest text of either format, with a NUL.
inline constexpr std::size_t number_text_size = 24;

// The report's float text for v (at most 14 characters for a finite float): six places,
// trailing zeros dropped, exponent notation outside 0.0001 <= |v| < 2^24. Writes the text
// and a NUL into buf, which holds number_text_size bytes (past the NUL some may change);
// returns the length.
std::size_t format_float(float v, char* buf);

// Decimal digits, "-" in front of a negative value. Writes the text and a NUL into buf, which
// holds number_text_size bytes (past the NUL some may change); returns the length.
std::size_t format_int(long long v, char* buf);
