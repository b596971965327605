#include "sectreg/filter.h"

#include <cstring>

#include "platform/cp866.h"
#include "platform/stdout.h"

namespace {
bool front_blank(char c) { return c == ' ' || c == '\t'; }
bool back_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

void filter_(char* a, int debug) {
    const std::size_t l = std::strlen(a);
    if (debug) {
        sout::trace("Применение фильтра: \""_cp);
        sout::trace({a, l});
        sout::trace("\"");
    }
    std::size_t i = 0;
    while (i < l && front_blank(a[i])) ++i;
    std::size_t j = l;  // one past the last kept character
    while (j > 0 && back_blank(a[j - 1])) --j;
    if (i < j) {
        std::memmove(a, a + i, j - i);
        a[j - i] = '\0';
    } else {
        a[0] = '\0';
    }
    if (debug) {
        sout::trace(" => \"");
        sout::trace(a);
        sout::trace("\"\n");
    }
}
