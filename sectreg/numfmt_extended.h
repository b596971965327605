// The report's float text worked out step by step in the 80-bit extended format: the
// definition of those texts. format_float gives the same texts faster and comes here for the
// values next to a rounding tie, where only these steps say which way the text goes; the
// tests and the exhaustive comparison tool hold it against format_float.
#pragma once

#include <cstddef>

// Same contract as format_float.
std::size_t format_float_extended(float v, char* buf);
