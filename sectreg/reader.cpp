#include "sectreg/reader.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "sectreg/filter.h"

namespace {

constexpr int lf = '\n';
constexpr std::size_t name_chars = 9;  // a name field holds 9 characters and its NUL
constexpr std::size_t sink_size = sizeof T;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Significant digits kept of a float text. Any value whose digits go on past these lies
// strictly between two texts that the kept digits and a final 1 describe alike, so keeping
// a "non-zero digits were dropped" mark as that 1 rounds exactly as all the digits would.
constexpr int kept_digits = 120;

// Powers of ten that a float holds exactly: 10^k = 2^k x 5^k, and 5^10 < 2^24.
constexpr float exact_tens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int exact_ten_max = 10;
static_assert(FLT_EVAL_METHOD == 0, "float operations must round to float, once");

// Digits whose value a short float text is computed from directly.
constexpr int short_digits = 8;

// The nearest float to digits[0..n) x 10^scale (digits without leading zeros, n >= 1),
// clamped to the largest float. For n <= short_digits, m is the value of the digits.
float nearest_float(const char* digits, int n, long long scale, std::uint32_t m) {
    constexpr float largest = std::numeric_limits<float>::max();
    if (n <= short_digits && scale >= -exact_ten_max && scale <= exact_ten_max) {
        // The usual short text: when the digits make an integer a float holds exactly, one
        // multiplication or division by an exact power of ten is one correctly rounded float
        // operation on exact values, so it gives the nearest float, ties to even, as the
        // general conversion below does.
        if (m <= (1u << 24)) {
            const float f = static_cast<float>(m);
            return scale < 0 ? f / exact_tens[-scale] : f * exact_tens[scale];
        }
    }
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

// Where the number reads take their characters from. Both give the same characters as the
// stream would deliver them; a number read through a line must be read the same way
// through the stream, and is, because the reads below are written once for both.
//
// The stream itself, character by character.
class stream_source {
public:
    explicit stream_source(file_stream& in) : in_(in) {}
    int peek() { return in_.peek(); }
    int get() { return in_.get(); }
    // Skips the whitespace before a number; false if the data ends first.
    bool skip_space() {
        int c;
        while ((c = in_.peek()) >= 0 && is_space(c)) in_.get();
        return c >= 0;
    }

private:
    file_stream& in_;
};

// The numbers line as it lies in the stream's buffer [p, end). The reads take from it only
// characters of numbers and the blanks between them, none of which the stream would drop
// or end on; every other character stops them: a LF, a CR and the end of the buffer make
// skip_space fail, and the rest of the line is checked whole after the count, so anything
// that could make the stream deliver other characters is never passed over.
class line_source {
public:
    line_source(const char* p, const char* end) : p_(p), end_(end) {}
    int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : lf; }
    int get() { return static_cast<unsigned char>(*p_++); }  // only after peek saw it
    // False when the line ends first: the number is not on this line, or not in the buffer.
    bool skip_space() {
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            if (c != ' ' && c != '\t' && c != '\v' && c != '\f') return c != '\r' && c != lf;
        }
        return false;
    }
    const char* at() const { return p_; }

private:
    const char* p_;
    const char* end_;
};

enum class number { read, no_data, bad };

// An optional "+" or "-" in front of a number; true for "-".
template <class Source>
bool take_sign(Source& in) {
    const int c = in.peek();
    if (c != '+' && c != '-') return false;
    in.get();
    return c == '-';
}

// Out of line: the numbers lines mostly go the short ways below, which stay small so.
template <class Source>
[[gnu::noinline]] number parse_float(Source& in, float& v) {
    if (!in.skip_space()) return number::no_data;
    const bool negative = take_sign(in);
    int c = in.peek();
    char digits[kept_digits + 1];
    int n = 0;
    std::uint32_t m = 0;   // the value of the first short_digits kept digits
    long long scale = 0;   // power of ten of the last kept digit
    bool dropped = false;  // non-zero digits beyond the kept ones
    bool any = false;
    auto digit = [&](int d, bool fraction) {
        any = true;
        if (n == 0 && d == '0') {
            if (fraction) --scale;
        } else if (n < kept_digits) {
            if (n < short_digits) m = m * 10 + static_cast<std::uint32_t>(d - '0');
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
    if (!any) return number::bad;
    if (c == 'e' || c == 'E') {
        in.get();
        bool exp_negative = false;
        c = in.peek();
        if (c == '+' || c == '-') {
            exp_negative = c == '-';
            in.get();
        }
        if (!is_digit(in.peek())) return number::bad;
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
        r = nearest_float(digits, n, scale, m);
    }
    v = negative ? -r : r;
    return number::read;
}

template <class Source>
[[gnu::noinline]] number parse_int(Source& in, std::int16_t& v) {
    if (!in.skip_space()) return number::no_data;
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
            if (value_of(in.peek(), 16) < 0) return number::bad;
        } else {
            base = 8;  // the lone 0 is itself an octal number
        }
    } else if (!is_digit(c)) {
        return number::bad;
    }
    for (int d; (d = value_of(in.peek(), base)) >= 0;) {
        in.get();
        acc = acc * base + static_cast<std::uint32_t>(d);
    }
    if (negative) acc = 0u - acc;
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(acc & 0xFFFFu));
    return number::read;
}

// Eight bytes at a time (load_word: the data in the buffer in memory order, lowest byte first).
constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;

// The high bits of the eight bytes of flags as eight bits, byte i as bit i.
unsigned flag_bits(std::uint64_t flags) {
    return static_cast<unsigned>((flags * 0x0002040810204081u) >> 56);
}

// How many of the eight bytes x are decimal digits before the first that is not. A carry
// only runs upwards from a byte that is not a digit, so the lowest flag is exact.
int leading_digits(std::uint64_t x) {
    const std::uint64_t y = x ^ (ones * '0');  // digits become 0-9
    const std::uint64_t other = ((y + ones * (0x80 - 10)) | y) & highs;
    return other ? __builtin_ctzll(other) >> 3 : 8;
}

// The value of the first k digits of x, 1 <= k <= 8: moved to the top as the low digits of
// an eight-digit number, then added up in pairs, fours and eights. The float texts use this
// form for every k: their digit counts come mixed, and one form goes without a branch on k.
std::uint32_t eight_digits_value(std::uint64_t x, int k) {
    std::uint64_t v = (x ^ (ones * '0')) << (8 * (8 - k));
    v = v * 10 + (v >> 8);
    constexpr std::uint64_t mask = 0x000000FF000000FFu;
    return static_cast<std::uint32_t>(
        ((v & mask) * (100 + (1000000ull << 32)) + ((v >> 16) & mask) * (1 + (10000ull << 32))) >>
        32);
}

// The same, up to four digits in pairs and a four within 32 bits, which is cheaper for the
// counts.
std::uint32_t digits_value(std::uint64_t x, int k) {
    if (k > 4) return eight_digits_value(x, k);
    std::uint32_t v = (static_cast<std::uint32_t>(x) ^ 0x30303030u) << (8 * (4 - k));
    v = v * 10 + (v >> 8);
    return (v & 0xFF) * 100 + ((v >> 16) & 0xFF);
}

// Inline, like short_count: the three numbers of a line then go without calls, which the
// record reader measurably gains from.
//
// The short float texts of the numbers lines ("1.5", "1500.30", "-7") at q, with at least
// 19 bytes readable there: fewer than 8 digits before the point and after it, no exponent,
// and an integer value a float holds exactly, which one division by an exact power of ten
// turns into the nearest float. Any correctly rounded conversion gives that same float, so
// this agrees with parse_float. False for every other text, q left as it was.
[[gnu::always_inline]] inline bool short_float(const char*& q, float& v) {
    const char* p = q;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    const std::uint64_t x = load_word(p);
    const int whole = leading_digits(x);
    if (whole == 8) return false;
    p += whole;
    std::uint64_t digits = x;  // the digits of the number, the first in the lowest byte
    int n = whole, fraction = 0;
    if (*p == '.') {
        ++p;
        const std::uint64_t y = load_word(p);
        fraction = leading_digits(y);
        // Those after the point moved up next to those before it: one value for them all.
        digits = (x & ((std::uint64_t{1} << (8 * whole)) - 1)) | y << (8 * whole);
        n += fraction;
        p += fraction;
    }
    // More than 8 digits in all go the long way (some, like 00001.0001, would fit).
    if (n == 0 || n > 8 || fraction == 8 || (*p | 0x20) == 'e') return false;
    const std::uint32_t m = eight_digits_value(digits, n);
    if (m > (1u << 24)) return false;
    const float f = static_cast<float>(static_cast<std::int32_t>(m)) / exact_tens[fraction];
    v = negative ? -f : f;
    q = p;
    return true;
}

// A decimal count of fewer than 8 digits at q, with at least 9 bytes readable there, as
// parse_int reads it; false for others (octal, hex, longer), q left as it was.
[[gnu::always_inline]] inline bool short_count(const char*& q, std::int16_t& v) {
    const char* p = q;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    if (*p < '1' || *p > '9') return false;
    const std::uint64_t x = load_word(p);
    const int k = leading_digits(x);
    if (k == 8) return false;
    auto acc = static_cast<std::uint32_t>(digits_value(x, k));
    if (negative) acc = 0u - acc;
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(acc & 0xFFFFu));
    q = p + k;
    return true;
}

// The blanks within a numbers line: the whitespace but its line ends.
bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The three numbers of a numbers line at p when all are short and on the line, with the
// blanks before each: what parse_float and parse_int read there, as they would, since all
// that is passed over are blanks and characters of the numbers. The bytes each number looks
// at lie within the first 64; false for anything else, with p left as it was.
bool short_numbers(const char*& p, const char* end, float& delay, float& cost,
                   std::int16_t& count) {
    if (end - p < 64) return false;
    const char* const limit = p + 64 - 19;  // a number starts before it
    const char* q = p;  // after a number at most 18 bytes past limit: still readable
    const auto blanks = [&q, limit] {
        while (static_cast<unsigned char>(*q) <= ' ' && is_line_blank(*q))
            if (++q >= limit) return false;
        return q < limit;
    };
    if (!blanks() || !short_float(q, delay) || !blanks() || !short_float(q, cost) || !blanks() ||
        !short_count(q, count))
        return false;
    p = q;
    return true;
}

// A number read from the stream by parse, none from a stream that is not good. What a read
// that did not succeed leaves on the stream: when the data ended before the number,
// end-of-file and failed; when the number is bad, failed, and end-of-file too if the data
// ended it.
template <class Value>
void read_number(file_stream& in, Value& v, number (*parse)(stream_source&, Value&)) {
    if (!in.good()) return;
    stream_source src(in);
    const number how = parse(src, v);
    if (how == number::read) return;
    if (how == number::no_data || in.peek() < 0) in.set_eof();
    in.set_fail();
}

// Flags the bytes of x below 0x1B (the line ends, the tab, Ctrl-Z and the other controls).
// Borrows only run upwards from a flagged byte, so the lowest flag is exact.
std::uint64_t controls(std::uint64_t x) { return (x - ones * 0x1B) & ~x & highs; }

// The first byte below 0x1B in [p, end), or end. A name line mostly ends within 16 bytes:
// those are looked at together, without a branch on where in them it ends.
const char* next_control(const char* p, const char* end) {
    if (end - p >= 16) {
        const unsigned bits =
            flag_bits(controls(load_word(p))) | flag_bits(controls(load_word(p + 8))) << 8;
        if (bits) return p + __builtin_ctz(bits);
        p += 16;
    }
    for (; end - p >= 8; p += 8)
        if (const std::uint64_t c = controls(load_word(p))) return p + (__builtin_ctzll(c) >> 3);
    while (p < end && static_cast<unsigned char>(*p) >= 0x1B) ++p;
    return p;
}

// A plain line at p in the buffer [p, end): one whose LF lies in the buffer and which holds
// no CR (but for one right before the LF), no Ctrl-Z and no NUL, so that the stream would
// deliver exactly its bytes and then the LF, and its start is a C text of its own. Returns
// the end of its text (before the CR LF or LF) and sets next past the LF; nullptr if the
// line is not plain.
const char* plain_line(const char* p, const char* end, const char*& next) {
    for (;; ++p) {
        p = next_control(p, end);
        if (p == end) return nullptr;
        const char c = *p;
        if (c == lf) {
            next = p + 1;
            return p;
        }
        if (c == '\r') {
            if (p + 1 < end && p[1] == lf) {
                next = p + 2;
                return p;
            }
            return nullptr;
        }
        if (c == '\x1A' || c == '\0') return nullptr;
    }
}

// A name of k <= 9 characters at p, with at least 9 bytes readable there, into its field:
// the bytes after its NUL keep what the field held. The field is merged whole with a mask
// rather than copied for the length; the mask is looked up and the ninth character chosen,
// not stored on a condition: names of every length come mixed, and a branch on the
// length would mostly guess wrong.
void put_name(char (&field)[10], const char* p, std::size_t k) {
    static constexpr auto masks = [] {
        std::array<std::uint64_t, 10> m{};
        for (std::size_t n = 0; n < m.size(); ++n)
            m[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
        return m;
    }();
    const std::uint64_t mask = masks[k];
    const std::uint64_t merged = (load_word(p) & mask) | (load_word(field) & ~mask);
    std::memcpy(field, &merged, 8);
    const auto ninth = static_cast<unsigned char>(0u - (k == 9));  // all ones for 9
    field[8] = static_cast<char>((p[8] & ninth) | (field[8] & ~ninth));
    field[k] = '\0';
}

// The start of a text, at most cap - 1 characters of it, into buf with its NUL; returns the
// count kept.
std::size_t keep(char* buf, std::size_t cap, const char* p, const char* end) {
    std::size_t k = static_cast<std::size_t>(end - p);
    if (k > cap - 1) k = cap - 1;
    std::memcpy(buf, p, k);
    buf[k] = '\0';
    return k;
}

}  // namespace

bool is_space(int c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

namespace {

// The start of a line, at most cap - 1 characters of it, into buf, character by character;
// with whole_line the rest of the line, up to and including its line end, is skipped;
// without it the reading stops once buf is full, and the next character stays, even a LF.
// At the end of the data: end-of-file, and failed as well if no character was taken.
void line_by_characters(file_stream& in, char* buf, std::size_t cap, bool whole_line) {
    std::size_t k = 0;
    if (!in.good()) {
        in.set_fail();
    } else {
        for (bool took = false; whole_line || k + 1 < cap; took = true) {
            const int c = in.get();
            if (c < 0) {
                in.set_eof();
                if (!took) in.set_fail();
                break;
            }
            if (c == lf) break;
            if (k + 1 < cap) buf[k++] = static_cast<char>(c);
        }
    }
    buf[k] = '\0';
}

// The whole line read: a plain line taken from the buffer at once, any other character by
// character.
void take_line(file_stream& in, char* buf, std::size_t cap) {
    const std::string_view ahead = in.ahead();
    const char* next;
    if (const char* text_end = plain_line(ahead.data(), ahead.data() + ahead.size(), next)) {
        keep(buf, cap, ahead.data(), text_end);
        in.take(static_cast<std::size_t>(next - ahead.data()));
        return;
    }
    line_by_characters(in, buf, cap, true);
}

// The two name lines of a record as plain lines, both found in the first 32 bytes at p:
// one look at where the bytes below 0x1B are, instead of a search per line. Above the
// lowest, a byte 0x1B may be marked too; it is neither CR nor LF, so it only sends the
// record the longer way, as does every line that is not plain or not within those bytes.
[[gnu::always_inline]] inline bool two_name_lines(const char* p, const char* end,
                                                  const char*& first_end, const char*& second,
                                                  const char*& second_end, const char*& after) {
    if (end - p < 33) return false;  // 32 looked at, and the byte after
    std::uint32_t bits = flag_bits(controls(load_word(p))) |
                         flag_bits(controls(load_word(p + 8))) << 8 |
                         flag_bits(controls(load_word(p + 16))) << 16 |
                         static_cast<std::uint32_t>(flag_bits(controls(load_word(p + 24)))) << 24;
    const char* ends[2];
    const char* nexts[2];
    for (int line = 0; line < 2; ++line) {
        if (bits == 0) return false;
        const int i = __builtin_ctz(bits);
        int next;
        if (p[i] == lf)
            next = i + 1;
        else if (p[i] == '\r' && p[i + 1] == lf)
            next = i + 2;
        else
            return false;
        ends[line] = p + i;
        nexts[line] = p + next;
        bits = next >= 32 ? 0 : bits & (~std::uint32_t{0} << next);
    }
    first_end = ends[0];
    second = nexts[0];
    second_end = ends[1];
    after = nexts[1];
    return true;
}

// A whole record held in the buffer as three plain lines whose numbers all read: taken at
// once, with the same results as the reads one by one. False, and nothing taken or
// changed, for any other record: the reads one by one deal with it.
[[gnu::always_inline]] inline bool take_plain_record(file_stream& in, stud& r, int trace,
                                                     char* rest) {
    const std::string_view ahead = in.ahead();
    const char* const start = ahead.data();
    const char* const end = start + ahead.size();
    const char *section_line = start, *section_end, *trainer_line, *trainer_end, *numbers_line,
               *next;
    if (!two_name_lines(start, end, section_end, trainer_line, trainer_end, numbers_line)) {
        section_end = plain_line(section_line, end, trainer_line);
        if (!section_end) return false;
        trainer_end = plain_line(trainer_line, end, numbers_line);
        if (!trainer_end) return false;
    }
    float delay, cost;
    std::int16_t count;
    const char* after_count = numbers_line;
    if (!short_numbers(after_count, end, delay, cost, count)) {
        line_source numbers(numbers_line, end);
        if (parse_float(numbers, delay) != number::read ||
            parse_float(numbers, cost) != number::read || parse_int(numbers, count) != number::read)
            return false;
        after_count = numbers.at();
    }
    // Mostly the line ends right after the count.
    const char* numbers_end = after_count;
    if (end - numbers_end >= 2 && numbers_end[0] == '\r' && numbers_end[1] == lf)
        next = numbers_end + 2;
    else if (!(numbers_end = plain_line(after_count, end, next)))
        return false;
    // The rest of the numbers line after the count, empty for the usual line.
    const char* const rest_start = after_count;
    const char* const rest_end = numbers_end;
    const auto name = [end](char(&field)[10], const char* line, const char* line_end) {
        if (end - line < 9) return keep(field, sizeof field, line, line_end);
        const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(line_end - line), 9);
        put_name(field, line, k);
        return k;
    };
    filter_name(r.s_name, name(r.s_name, section_line, section_end), trace);
    filter_name(r.FN_trainer, name(r.FN_trainer, trainer_line, trainer_end), trace);
    r.delay_tr = delay;
    r.cost_ts = cost;
    r.sprtmen_q = count;
    if (rest_start == rest_end)
        rest[0] = '\0';
    else
        keep(rest, sink_size, rest_start, rest_end);
    in.take(static_cast<std::size_t>(next - start));
    return true;
}

}  // namespace

void read_line(file_stream& in, char* buf, std::size_t n) { line_by_characters(in, buf, n, false); }

void read_name_line(file_stream& in, char* buf) { take_line(in, buf, name_chars + 1); }

void skip_line_rest(file_stream& in, char* sink) { take_line(in, sink, sink_size); }

void read_float(file_stream& in, float& v) { read_number(in, v, parse_float<stream_source>); }

void read_int(file_stream& in, std::int16_t& v) { read_number(in, v, parse_int<stream_source>); }

bool read_record(file_stream& in, stud& r, int trace, char* rest) {
    return take_plain_record(in, r, trace, rest) || read_record_by_rule(in, r, trace, rest);
}

bool read_record_by_rule(file_stream& in, stud& r, int trace, char* rest) {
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
