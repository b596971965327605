// Quoting for /bin/sh command lines built by tests.
#pragma once

#include <string>

namespace testing_support {

// s as one single-quoted shell word.
inline std::string sh_quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testing_support
