#include "sectreg/filter.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/cp866.h"
#include "platform/stdout.h"
#include "sectreg/record.h"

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

// The trimming in place; returns the length kept.
std::size_t trim(char* a, std::size_t l) {
    std::size_t i = 0;
    while (i < l && front_blank(a[i])) ++i;
    std::size_t j = l;  // one past the last kept character
    while (j > 0 && back_blank(a[j - 1])) --j;
    const std::size_t kept = i < j ? j - i : 0;
    if (i > 0 && kept > 0) std::memmove(a, a + i, kept);
    a[kept] = '\0';
    return kept;
}

constexpr std::string_view head = "Применение фильтра: \""_cp;
constexpr std::string_view middle = "\" => \"";
constexpr std::string_view tail = "\"\r\n";

// A high bit in each byte of w that is a LF; borrows run only upwards from such a byte, so the
// lowest flag is exact.
std::uint64_t lf_flags(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t x = w ^ (ones * '\n');  // a zero byte where there is a LF
    return (x - ones) & ~x & (ones * 0x80);
}

// Copies n bytes to out with every LF stored as CR LF, as the standard output stores them;
// returns the end of what it wrote. Names are short and hold no LF as a rule: eight bytes at
// a time while they hold none, then a byte at a time.
char* put_converted(char* out, const char* p, std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const std::uint64_t w = load_word(p + k);
        if (lf_flags(w) != 0) break;
        std::memcpy(out, &w, 8);
        out += 8;
    }
    for (; k < n; ++k) {
        const char c = p[k];
        if (c == '\n') *out++ = '\r';
        *out++ = c;
    }
    return out;
}

}  // namespace

void filter_(char* a, int debug) { filter_(a, std::strlen(a), debug); }

void filter_(char* a, std::size_t l, int debug) {
    // The usual way with the trace: the line built, its line ends made, straight in the
    // standard output's trace buffer. Before and after are at most l bytes each, every one of
    // which may double.
    char* out;
    if (debug && l <= 256 &&
        (out = sout::space(sout::channel::trace,
                           head.size() + middle.size() + tail.size() + 4 * l))) {
        char* const start = out;
        std::memcpy(out, head.data(), head.size());
        out = put_converted(out + head.size(), a, l);
        const std::size_t kept = trim(a, l);
        std::memcpy(out, middle.data(), middle.size());
        out = put_converted(out + middle.size(), a, kept);
        std::memcpy(out, tail.data(), tail.size());
        out += tail.size();
        sout::put(sout::channel::trace, static_cast<std::size_t>(out - start));
        return;
    }
    trace_line line;
    if (debug) {
        line.add(head);
        line.add({a, l});
        line.add("\"");
    }
    const std::size_t kept = trim(a, l);
    if (debug) {
        line.add(" => \"");
        line.add({a, kept});
        line.add("\"\n");
        line.send();
    }
}
