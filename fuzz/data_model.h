// A second, plain reading of a data file's bytes, kept apart from the program's stream and
// reader: the fuzz targets run both over the same bytes and require the same characters,
// values, flags and position from each. It holds the whole file in memory and walks it byte by
// byte, so it has no buffer, no refill and no read-ahead that could go wrong.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace fuzz_model {

inline bool is_space(int c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The data file as the stream should deliver it: in text mode every CR dropped and nothing
// from a Ctrl-Z on; in binary mode the bytes unchanged. Positions are file positions.
struct data_file {
    const std::uint8_t* d;
    std::size_t n;
    bool binary;
    std::size_t at = 0;  // file position of the next byte
    bool ended = false;  // text mode: a Ctrl-Z was met
    bool eof = false, fail = false;

    bool good() const { return !eof && !fail; }

    int peek() {
        if (!good() || ended) return -1;
        if (binary) return at < n ? d[at] : -1;
        while (at < n && d[at] == '\r') ++at;
        if (at >= n) return -1;
        if (d[at] == 0x1A) {
            ended = true;
            return -1;
        }
        return d[at];
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++at;
        return c;
    }
    std::size_t read(std::uint8_t* out, std::size_t k) {
        if (!good()) {
            fail = true;
            return 0;
        }
        std::size_t got = 0;
        for (int c; got < k && (c = get()) >= 0;) out[got++] = static_cast<std::uint8_t>(c);
        if (got < k) eof = fail = true;
        return got;
    }
    void seek_begin(std::size_t pos) {
        at = pos;
        ended = false;
    }
    // Binary mode only: in text mode the position after a Ctrl-Z is not one this model keeps.
    void seek_cur(long off) {
        const long to = static_cast<long>(at) + off;
        if (to < 0)
            fail = true;
        else
            seek_begin(static_cast<std::size_t>(to));
    }
};

// A line read that keeps at most cap - 1 characters and always takes the line to its end.
inline std::string take_line(data_file& f, std::size_t cap) {
    std::string s;
    if (!f.good()) {
        f.fail = true;
        return s;
    }
    for (bool took = false;; took = true) {
        const int c = f.get();
        if (c < 0) {
            f.eof = true;
            if (!took) f.fail = true;
            break;
        }
        if (c == '\n') break;
        if (s.size() + 1 < cap) s += static_cast<char>(c);
    }
    return s;
}

// The plain line read: stops as soon as cap - 1 characters are kept, the next one unread.
inline std::string read_line(data_file& f, std::size_t cap) {
    std::string s;
    if (!f.good()) {
        f.fail = true;
        return s;
    }
    while (s.size() + 1 < cap) {
        const int c = f.get();
        if (c < 0) {
            f.eof = true;
            if (s.empty()) f.fail = true;
            break;
        }
        if (c == '\n') break;
        s += static_cast<char>(c);
    }
    return s;
}

inline bool skip_space(data_file& f) {
    int c;
    while ((c = f.peek()) >= 0 && is_space(c)) f.get();
    if (c < 0) {
        f.eof = f.fail = true;
        return false;
    }
    return true;
}

inline void bad_number(data_file& f) {
    if (f.peek() < 0) f.eof = true;
    f.fail = true;
}

// The float read: the longest "[+-]digits[.digits][e[+-]digits]" with at least one digit
// before the exponent; the value is the C library's correctly rounded one, held to the
// largest float instead of becoming infinite. False (v untouched) when nothing was read.
inline bool read_float(data_file& f, float& v) {
    if (!f.good() || !skip_space(f)) return false;
    bool negative = false;
    if (f.peek() == '+' || f.peek() == '-') negative = f.get() == '-';
    std::string t;
    bool any = false;
    while (is_digit(f.peek())) {
        t += static_cast<char>(f.get());
        any = true;
    }
    if (f.peek() == '.') {
        t += static_cast<char>(f.get());
        while (is_digit(f.peek())) {
            t += static_cast<char>(f.get());
            any = true;
        }
    }
    if (!any) {
        bad_number(f);
        return false;
    }
    if (f.peek() == 'e' || f.peek() == 'E') {
        t += static_cast<char>(f.get());
        if (f.peek() == '+' || f.peek() == '-') t += static_cast<char>(f.get());
        if (!is_digit(f.peek())) {
            bad_number(f);
            return false;
        }
        while (is_digit(f.peek())) t += static_cast<char>(f.get());
    }
    float r = std::strtof(t.c_str(), nullptr);
    if (std::isinf(r)) r = std::numeric_limits<float>::max();
    v = negative ? -r : r;
    return true;
}

// The integer read: the base from the prefix (0x hexadecimal, 0 octal, else decimal), the
// value wrapping in 32 bits, its low 16 bits kept.
inline bool read_int(data_file& f, std::int16_t& v) {
    if (!f.good() || !skip_space(f)) return false;
    bool negative = false;
    if (f.peek() == '+' || f.peek() == '-') negative = f.get() == '-';
    auto digit = [](int c, unsigned base) -> int {
        int d = 99;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        return d < static_cast<int>(base) ? d : -1;
    };
    unsigned base = 10;
    if (f.peek() == '0') {
        f.get();
        base = 8;
        if (f.peek() == 'x' || f.peek() == 'X') {
            f.get();
            base = 16;
            if (digit(f.peek(), 16) < 0) {
                bad_number(f);
                return false;
            }
        }
    } else if (!is_digit(f.peek())) {
        bad_number(f);
        return false;
    }
    std::uint32_t acc = 0;
    for (int d; (d = digit(f.peek(), base)) >= 0; f.get()) acc = acc * base + d;
    if (negative) acc = 0u - acc;
    v = static_cast<std::int16_t>(acc & 0xFFFFu);
    return true;
}

// The name trimming: spaces and tabs off the front; spaces, tabs and LFs off the back.
inline std::string trimmed(const std::string& s) {
    std::size_t i = 0, j = s.size();
    while (i < j && (s[i] == ' ' || s[i] == '\t')) ++i;
    while (j > i && (s[j - 1] == ' ' || s[j - 1] == '\t' || s[j - 1] == '\n')) --j;
    return s.substr(i, j - i);
}

}  // namespace fuzz_model
