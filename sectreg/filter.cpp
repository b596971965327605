#include "sectreg/filter.h"

#include <cstring>
#include <string_view>

#include "platform/cp866.h"
#include "platform/stdout.h"

namespace {
bool front_blank(char c) { return c == ' ' || c == '\t'; }
bool back_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The trace line of one trimming, handed to the standard output in one piece when it fits a
// line buffer (names from the data files always do), else piece by piece.
class trace_line {
public:
    void add(std::string_view s) {
        if (n_ + s.size() <= sizeof line_) {
            std::memcpy(line_ + n_, s.data(), s.size());
            n_ += s.size();
            return;
        }
        send();
        sout::trace(s);
    }
    void send() {
        sout::trace({line_, n_});
        n_ = 0;
    }

private:
    char line_[256];
    std::size_t n_ = 0;
};

}  // namespace

void filter_(char* a, int debug) { filter_(a, std::strlen(a), debug); }

void filter_(char* a, std::size_t l, int debug) {
    trace_line line;
    if (debug) {
        line.add("Применение фильтра: \""_cp);
        line.add({a, l});
        line.add("\"");
    }
    std::size_t i = 0;
    while (i < l && front_blank(a[i])) ++i;
    std::size_t j = l;  // one past the last kept character
    while (j > 0 && back_blank(a[j - 1])) --j;
    const std::size_t kept = i < j ? j - i : 0;
    if (i > 0 && kept > 0) std::memmove(a, a + i, kept);
    a[kept] = '\0';
    if (debug) {
        line.add(" => \"");
        line.add({a, kept});
        line.add("\"\n");
        line.send();
    }
}
