// The section record and the objects every operation shares while it works on the register.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sectreg/stream.h"

// One entry of the register, 30 bytes, exactly as it lies in "binary.bin" (little-endian).
#pragma pack(push, 1)
struct stud {
    char s_name[10];         // section name, NUL-terminated, at most 9 characters
    char FN_trainer[10];     // trainer's full name, the same
    float delay_tr;          // duration of a training
    float cost_ts;           // cost of one lesson
    std::int16_t sprtmen_q;  // number of sportsmen
};
#pragma pack(pop)

static_assert(sizeof(stud) == 30);
static_assert(offsetof(stud, s_name) == 0);
static_assert(offsetof(stud, FN_trainer) == 10);
static_assert(offsetof(stud, delay_tr) == 20);
static_assert(offsetof(stud, cost_ts) == 24);
static_assert(offsetof(stud, sprtmen_q) == 28);

// Bytes of every record read from or written to the register.
extern const std::int16_t z;
// The record buffer: every record read or written passes through it. Starts all-zero.
extern stud st;
// Sink for the rest of a numbers line (at most 79 characters and a NUL).
extern char T[80];
// The data-file input stream (the listing opens the register on it).
extern file_stream fin;
// The register stream.
extern file_stream io;

inline constexpr const char* register_name = "binary.bin";
