// The section record and the objects every operation shares while it works on the register.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Names, lines and texts are looked at eight bytes at a time, as one word whose lowest byte
// is the first of them: the program is built for little-endian machines only, as the
// register's numbers are.
static_assert(std::endian::native == std::endian::little);

// The eight bytes at p as one word.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The length of the name in the ten bytes at f (a name field or a name buffer): up to its
// NUL, or all ten where they hold none. Found a word at a time: it runs for the names of
// every record written and read.
inline std::size_t name_length(const char* f) {
    const std::uint64_t w = load_word(f);
    // A high bit in each zero byte; borrows can mark only bytes above the first zero.
    const std::uint64_t zero = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u;
    if (zero != 0) return static_cast<std::size_t>(std::countr_zero(zero)) / 8;
    return f[8] == 0 ? 8 : f[9] == 0 ? 9 : 10;
}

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
