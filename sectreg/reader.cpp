#include "sectreg/reader.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "sectreg/filter.h"

namespace {

constexpr int lf = '\n';
constexpr std::size_t name_chars = 9;  // a name field holds 9 characters and its NUL
constexpr std::size_t sink_size = sizeof T;

bool is_space(int c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips the whitespace before a number; false (end-of-file and failed set) if the data ends.
bool skip_space(file_stream& in) {
    int c;
    while ((c = in.peek()) >= 0 && is_space(c)) in.get();
    if (c < 0) {
        in.set_eof();
        in.set_fail();
        return false;
    }
    return true;
}

// A number that cannot be read: failed, and end-of-file too if the data ended it.
void bad_number(file_stream& in) {
    if (in.peek() < 0) in.set_eof();
    in.set_fail();
}

// Significant digits kept of a float text. Any value whose digits go on past these lies
// strictly between two texts that the kept digits and a final 1 describe alike, so keeping
// a "non-zero digits were dropped" mark as that 1 rounds exactly as all the digits would.
constexpr int kept_digits = 120;

// The nearest float to digits[0..n) x 10^scale (digits without leading zeros, n >= 1),
// clamped to the largest float.
float nearest_float(const char* digits, int n, long long scale) {
    constexpr float largest = std::numeric_limits<float>::max();
    // The value lies in [10^(n-1+scale), 10^(n+scale)).
    const long long top = n + scale;
    if (top > 40) return largest;  // at least 10^39
    if (top < -46) return 0.0f;    // below 10^-46: less than half the smallest subnormal
    char text[kept_digits + 24];
    std::memcpy(text, digits, static_cast<std::size_t>(n));
    char* o = text + n;
    *o++ = 'e';
    auto r = std::to_chars(o, text + sizeof text, scale);
    float v = 0;
    const auto res = std::from_chars(text, r.ptr, v, std::chars_format::scientific);
    if (res.ec == std::errc::result_out_of_range) return top > 0 ? largest : 0.0f;
    return v;
}

}  // namespace

void read_line(file_stream& in, char* buf, std::size_t n) {
    std::size_t k = 0;
    if (!in.good()) {
        in.set_fail();
    } else {
        for (;;) {
            if (k + 1 >= n) break;  // full: the next character stays, even a LF
            const int c = in.get();
            if (c < 0) {
                in.set_eof();
                if (k == 0) in.set_fail();
                break;
            }
            if (c == lf) break;
            buf[k++] = static_cast<char>(c);
        }
    }
    buf[k] = '\0';
}

namespace {

// The start of a line, at most cap - 1 characters of it, into buf; the rest of the line,
// up to and including its line end, is skipped. At the end of the data: end-of-file, and
// failed as well if the line had no character at all.
void take_line(file_stream& in, char* buf, std::size_t cap) {
    std::size_t k = 0;
    if (!in.good()) {
        in.set_fail();
        buf[0] = '\0';
        return;
    }
    for (bool took = false;; took = true) {
        const int c = in.get();
        if (c < 0) {
            in.set_eof();
            if (!took) in.set_fail();
            break;
        }
        if (c == lf) break;
        if (k + 1 < cap) buf[k++] = static_cast<char>(c);
    }
    buf[k] = '\0';
}

// An optional "+" or "-" in front of a number; true for "-".
bool take_sign(file_stream& in) {
    const int c = in.peek();
    if (c != '+' && c != '-') return false;
    in.get();
    return c == '-';
}

}  // namespace

void read_name_line(file_stream& in, char* buf) { take_line(in, buf, name_chars + 1); }

void skip_line_rest(file_stream& in, char* sink) { take_line(in, sink, sink_size); }

void read_float(file_stream& in, float& v) {
    if (!in.good() || !skip_space(in)) return;
    const bool negative = take_sign(in);
    int c = in.peek();
    char digits[kept_digits + 1];
    int n = 0;
    long long scale = 0;   // power of ten of the last kept digit
    bool dropped = false;  // non-zero digits beyond the kept ones
    bool any = false;
    auto digit = [&](int d, bool fraction) {
        any = true;
        if (n == 0 && d == '0') {
            if (fraction) --scale;
        } else if (n < kept_digits) {
            digits[n++] = static_cast<char>(d);
            if (fraction) --scale;
        } else {
            if (d != '0') dropped = true;
            if (!fraction) ++scale;
        }
    };
    while (is_digit(c = in.peek())) digit(in.get(), false);
    if (c == '.') {
        in.get();
        while (is_digit(c = in.peek())) digit(in.get(), true);
    }
    if (!any) return bad_number(in);
    if (c == 'e' || c == 'E') {
        in.get();
        bool exp_negative = false;
        c = in.peek();
        if (c == '+' || c == '-') {
            exp_negative = c == '-';
            in.get();
        }
        if (!is_digit(in.peek())) return bad_number(in);
        long long exp = 0;
        while (is_digit(c = in.peek())) {
            in.get();
            if (exp < 1'000'000'000) exp = exp * 10 + (c - '0');  // far past any float
        }
        scale += exp_negative ? -exp : exp;
    }
    float r = 0.0f;
    if (n > 0) {
        if (dropped) {
            digits[n++] = '1';
            --scale;
        }
        r = nearest_float(digits, n, scale);
    }
    v = negative ? -r : r;
}

void read_int(file_stream& in, std::int16_t& v) {
    if (!in.good() || !skip_space(in)) return;
    const bool negative = take_sign(in);
    int c = in.peek();
    std::uint32_t acc = 0;  // wraps around, as the count's format allows
    auto value_of = [](int ch, unsigned base) -> int {
        int d = -1;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
    };
    unsigned base = 10;
    if (c == '0') {
        in.get();
        c = in.peek();
        if (c == 'x' || c == 'X') {
            in.get();
            base = 16;
            if (value_of(in.peek(), 16) < 0) return bad_number(in);
        } else {
            base = 8;  // the lone 0 is itself an octal number
        }
    } else if (!is_digit(c)) {
        return bad_number(in);
    }
    for (int d; (d = value_of(in.peek(), base)) >= 0;) {
        in.get();
        acc = acc * base + static_cast<std::uint32_t>(d);
    }
    if (negative) acc = 0u - acc;
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(acc & 0xFFFFu));
}

bool read_record(file_stream& in, stud& r, int trace, char* rest) {
    read_name_line(in, r.s_name);
    filter_(r.s_name, trace);
    read_name_line(in, r.FN_trainer);
    filter_(r.FN_trainer, trace);
    // The record is packed, so its numbers may lie off their alignment (every other record of
    // an array): they are read into variables of their own. A failed read leaves them as they were.
    float delay = r.delay_tr, cost = r.cost_ts;
    std::int16_t count = r.sprtmen_q;
    read_float(in, delay);
    read_float(in, cost);
    // A number read on a stream that is not good sets no flag: the count was read only when
    // the stream was still good before it and did not fail in it.
    const bool ready = in.good();
    read_int(in, count);
    const bool complete = ready && !in.fail();
    r.delay_tr = delay;
    r.cost_ts = cost;
    r.sprtmen_q = count;
    skip_line_rest(in, rest);
    return complete;
}

file_stream& operator>>(file_stream& in, stud& r) {
    read_record(in, r, 1, T);
    return in;
}
