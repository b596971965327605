/*
 * Defines once the state all register operations share.
 */
#include "sectreg/record.h"

// Const, yet external through the header's extern.
const std::int16_t z = 30;
stud st{};
char T[80];
file_stream fin;
file_stream io;
