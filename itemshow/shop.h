// The shop item record and its output as one line.
#pragma once

#include <cstdint>
#include <ostream>

struct shop {
    char name[50];  // code page 866, NUL-terminated
    std::int32_t code;
    std::int32_t price;
};

// A line break, the name, a blank, the code, a blank, the price; no line break at the end.
inline std::ostream& operator<<(std::ostream& out, shop s) {
    return out << '\n' << s.name << ' ' << s.code << ' ' << s.price;
}
