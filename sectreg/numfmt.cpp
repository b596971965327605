#include "sectreg/numfmt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "sectreg/numfmt_extended.h"

// The float text is defined by format_float_extended: worked out in the 80-bit extended
// format, every step rounded to it; the texts of halfway cases depend on that, so no other
// long double will do. format_float, further down, gets the same texts with integers.
static_assert(std::numeric_limits<long double>::digits == 64, "80-bit extended long double");
static_assert(std::numeric_limits<long double>::radix == 2);

namespace {

using ext = long double;

// Rounding constants: the doubles nearest to 5 * 10^-(k+1), held in the extended format.
constexpr ext round_half[21] = {
    5e-1,  5e-2,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,  5e-8,  5e-9,  5e-10, 5e-11,
    5e-12, 5e-13, 5e-14, 5e-15, 5e-16, 5e-17, 5e-18, 5e-19, 5e-20, 5e-21,
};

// 10^n by repeated squaring, each product rounded to the extended format.
constexpr ext power10(int n) {
    ext result = 1, base = 10;
    while (n != 0) {
        if (n % 2 == 0) {
            base *= base;
            n /= 2;
        } else {
            result *= base;
            --n;
        }
    }
    return result;
}

// The powers a float needs (|e| <= 45), made once by the same squaring; every product is
// exact or rounded to nearest in the extended format, at compile time as at run time.
constexpr int max_power = 64;
constexpr auto powers = [] {
    std::array<ext, max_power + 1> t{};
    for (int n = 0; n <= max_power; ++n) t[n] = power10(n);
    return t;
}();

// One digit off the front of m (0 <= m < 10); m moves on to the next one. The integer part
// is found by comparison: converting an extended value to an integer is slow on this unit.
char take_digit(ext& m) {
    int d = m >= 5 ? (m >= 7 ? (m >= 8 ? (m >= 9 ? 9 : 8) : 7) : (m >= 6 ? 6 : 5))
                   : (m >= 2 ? (m >= 3 ? (m >= 4 ? 4 : 3) : 2) : (m >= 1 ? 1 : 0));
    m = (m - d) * 10;
    return static_cast<char>('0' + d);
}

// The power-of-two exponent b of a positive finite float: 2^b <= v < 2^(b+1).
int binary_exponent(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    if (biased != 0) return biased - 127;
    return -127 - std::countl_zero(bits << 9);  // subnormal: from its leading one
}

}  // namespace

std::size_t format_float_extended(float v, char* buf) {
    char* o = buf;
    if (v == 0) {
        *o++ = '0';
        *o = '\0';
        return 1;
    }
    if (std::signbit(v)) {
        *o++ = '-';
        v = -v;
    }
    const int b = binary_exponent(v);
    int e = b * 2466 / 8192;
    ext m = v;
    if (e > 0)
        m = m / powers[e];
    else if (e < 0)
        m = m * powers[-e];
    if (m < 1) {
        m = m * 10;
        --e;
    }
    const bool fixed = e >= -4 && e <= 6;
    const int k = fixed ? e + 6 : 6;
    if (k >= 0 && k <= 20) m = m + round_half[k];
    if (m >= 10) {
        m = m / 10;
        ++e;
    }

    // The digits before the point, e + 1 of them in fixed notation ("0" for none) and one in
    // exponent notation, then the six places, those in front of the first digit zeros.
    char* const digits = o;
    int c = fixed ? e + 1 : 1;
    if (c <= 0)
        *o++ = '0';
    else
        for (int i = 0; i < c; ++i) *o++ = take_digit(m);
    *o++ = '.';
    for (int place = 0; place < 6; ++place) {
        if (c < 0) {
            *o++ = '0';
            ++c;
        } else {
            *o++ = take_digit(m);
        }
    }
    while (o > digits && o[-1] == '0') --o;
    if (o > digits && o[-1] == '.') --o;

    if (!fixed) {
        *o++ = 'e';
        *o++ = e < 0 ? '-' : '+';
        const int a = e < 0 ? -e : e;  // two digits for every float, infinity and NaN too
        *o++ = static_cast<char>('0' + a / 10);
        *o++ = static_cast<char>('0' + a % 10);
    }
    *o = '\0';
    return static_cast<std::size_t>(o - buf);
}

// The fast path. A float is m * 2^q with m an integer below 2^24, and its text is a count of
// units of the last place kept (10^-6 in fixed notation, a millionth of the leading digit's
// place in exponent notation): T = m * 2^q * 10^s for the right s, rounded to an integer.
// Here T is m times a 64-bit factor, 10^s * 2^(q + 40), in units of 2^-40: exact in fixed
// notation and off by less than 2^-16 of a unit otherwise, so integers give the extended
// path's digits except where T lies next to a half, the one place the extended path's own
// rounding steps decide. Those steps are then followed: in integers in fixed notation (0.4 %
// of the bit patterns, nearly all exact ties), by the extended path itself in exponent
// notation (about one float in 2500). In a binade wholly in fixed notation, where the
// report's values lie, T needs no factor at all: it is the float's own bits times 10^6. The
// exhaustive comparison tool checks the result against the extended path over every bit
// pattern.
namespace {

__extension__ typedef unsigned __int128 uint128;

// A positive finite float as m * 2^q with 2^23 <= m < 2^24: subnormals are shifted up to
// the same form, so that one path serves all.
struct binary_float {
    std::uint32_t m;
    int q;
};

constexpr binary_float decompose(std::uint32_t magnitude) {
    const auto biased = static_cast<int>(magnitude >> 23);
    if (biased != 0) return {(magnitude & 0x7FFFFF) | 0x800000, biased - 150};
    const int shift = std::countl_zero(magnitude) - 8;
    return {magnitude << shift, -149 - shift};
}

constexpr uint128 power5(int n) {
    uint128 p = 1;
    while (n-- > 0) p *= 5;
    return p;
}

// Whether the float of these magnitude bits is at least 10^e, decided exactly in integers.
// Only used at compile time; every product stays below 2^128 for the exponents a float needs.
constexpr bool at_least_power10(std::uint32_t magnitude, int e) {
    const auto [m, q] = decompose(magnitude);
    if (e >= 0) {  // m * 2^(q - e) >= 5^e
        const int d = q - e;
        if (d >= 0) return d >= 90 || (uint128{m} << d) >= power5(e);
        return -d < 24 && uint128{m} >= power5(e) << -d;
    }
    const int d = e - q;  // m * 5^-e >= 2^(e - q)
    return d <= 0 || (d < 128 && uint128{m} * power5(-e) >= uint128{1} << d);
}

// The bits of the smallest float at or above 10^e: a float is below 10^e exactly when its
// magnitude bits are below these, as the bits of positive floats are ordered like the values.
constexpr std::uint32_t first_at_least_power10(int e) {
    std::uint32_t below = 0, at_least = 0x7F800000;
    while (at_least - below > 1) {
        const std::uint32_t mid = below + (at_least - below) / 2;
        (at_least_power10(mid, e) ? at_least : below) = mid;
    }
    return at_least;
}

constexpr int fraction_bits = 40;

// How to count the units of a float with binary exponent b (2^b <= v < 2^(b+1)) and decimal
// exponent e: T = m * factor / 2^40.
struct scale {
    std::uint64_t factor;  // 10^s * 2^(q + 40), cut to an integer
    std::int8_t e;
    bool fixed;  // fixed notation: s = 6; else s = 6 - e
};

constexpr scale scale_for(int b, int e) {
    const bool fixed = e >= -4 && e <= 6;
    const int s = fixed ? 6 : 6 - e;
    const int j = s + (b - 23) + fraction_bits;  // the factor is 5^s * 2^j
    uint128 f = 0;
    if (s >= 0)
        f = j >= 0 ? power5(s) << j : power5(s) >> -j;
    else
        f = (uint128{1} << j) / power5(-s);  // j > 0 wherever s < 0
    return {static_cast<std::uint64_t>(f), static_cast<std::int8_t>(e), fixed};
}

// Per binary exponent: the decimal exponent the extended path first tries (b * 2466 / 8192,
// as it works it out), the bits of the first float at or above its power of ten, and the
// scales for a value at or above that power and for one below it (one exponent lower).
// Where both scales are in fixed notation they have the same factor, and the exponent is
// not needed for the text, so that the comparison can be skipped.
struct binade {
    std::uint32_t power10_bits;
    bool fixed;  // both scales in fixed notation
    scale at_or_above, below;
};

constexpr int min_b = -149, max_b = 127;
constexpr auto binades = [] {
    std::array<binade, max_b - min_b + 1> t{};
    for (int b = min_b; b <= max_b; ++b) {
        const int e = b * 2466 / 8192;
        const scale at_or_above = scale_for(b, e), below = scale_for(b, e - 1);
        t[b - min_b] = {first_at_least_power10(e), at_or_above.fixed && below.fixed, at_or_above,
                        below};
    }
    return t;
}();

// The binades wholly in fixed notation count in 64 bits with shifts of up to 36 places.
static_assert([] {
    for (int b = min_b; b <= max_b; ++b)
        if (binades[static_cast<std::size_t>(b - min_b)].fixed && (b - 23 < -36 || b - 23 > 0))
            return false;
    return true;
}());

constexpr auto power10_integers = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
}();

// The extended path's steps stray from the exact count by less than 2^-17 of a unit (the
// longest texts, 14 digits, are the worst), this one's by less than 2^-16; a count within
// 2^-12 of a half is left to the extended steps.
constexpr int tie_margin_bits = 12;

constexpr auto digit_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

void put_pair(std::uint32_t d, char* o) { std::memcpy(o, &digit_pairs[2 * d], 2); }

// u in decimal at o, no leading zeros ("0" for 0); returns the end. Two digits at a time,
// from the last.
char* put_decimal(std::uint64_t u, char* o) {
    // 1233 / 4096 is just below log10(2), so t is the digit count or one short of it; u | 1
    // gives 0 its one digit.
    const int t = std::bit_width(u | 1) * 1233 >> 12;
    char* const end = o + t + ((u | 1) >= power10_integers[static_cast<std::size_t>(t)]);
    char* p = end;
    for (; u >= 100; u /= 100) {
        p -= 2;
        put_pair(static_cast<std::uint32_t>(u % 100), p);
    }
    if (u >= 10)
        put_pair(static_cast<std::uint32_t>(u), p - 2);
    else
        p[-1] = static_cast<char>('0' + u);
    return end;
}

// The texts are put together eight bytes at a time, the bytes of a number in the order they
// lie in memory.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t ascii_zeros = 0x3030303030303030;

// Two digit pairs as four characters, the first pair first.
std::uint64_t two_pairs(std::uint32_t high, std::uint32_t low) {
    std::uint16_t h = 0, l = 0;
    std::memcpy(&h, &digit_pairs[2 * high], 2);
    std::memcpy(&l, &digit_pairs[2 * low], 2);
    return h | std::uint64_t{l} << 16;
}

// The digits of lead without leading zeros ("0" for 0) at o; returns the end. Below 10^4,
// the usual case, four digits are worked out and the leading zeros shifted away; eight bytes
// are stored there, so o needs room for them.
char* put_lead(std::uint64_t lead, char* o) {
    if (lead >= 10000) return put_decimal(lead, o);
    const auto l = static_cast<std::uint32_t>(lead);
    const std::uint64_t text = two_pairs(l / 100, l % 100);
    // The leading zeros are the lowest '0' bytes; the last digit always stays.
    const int zeros = std::countr_zero((text - ascii_zeros) | std::uint64_t{1} << 24) / 8;
    const std::uint64_t shifted = text >> (8 * zeros);
    std::memcpy(o, &shifted, 8);
    return o + 4 - zeros;
}

// The point and the six places after it (places < 10^6) at o, trailing zeros dropped, and
// nothing at all for places 0; returns the end. Nine bytes are stored: o needs room for them.
// The pairs come off the top of places * (2^32 / 10^4, rounded up) by multiplications alone;
// that is exact for every places below 10^6, all of which the floats in [1, 2) give.
char* put_places(std::uint32_t places, char* o) {
    std::uint64_t y = std::uint64_t{places} * 429497;
    const auto first = static_cast<std::uint32_t>(y >> 32);
    y = (y & 0xFFFFFFFF) * 100;
    const auto second = static_cast<std::uint32_t>(y >> 32);
    y = (y & 0xFFFFFFFF) * 100;
    const auto third = static_cast<std::uint32_t>(y >> 32);
    const std::uint64_t text = two_pairs(first, second) | two_pairs(third, 0) << 32;
    // The six places, then two bytes cut off; the last byte that is not '0' ends the text.
    // Shifted up a byte over a low bit, so that no zero is looked at: places 0 keep nothing.
    const std::uint64_t digits = (text - ascii_zeros) & 0xFFFFFFFFFFFF;
    const int kept = (std::bit_width(digits << 8 | 0x80) - 1) / 8;
    *o = '.';
    std::memcpy(o + 1, &text, 8);
    return o + kept + (kept != 0);
}

// Next to a tie in fixed notation the extended path's own steps are followed in integers,
// which is far quicker than the extended unit. Ties are common among values with places
// above about 10^4, whose floats end in few binary places: a cost of 70000.01 is stored as
// 70000.0078125. An extended
// value m is held as m * 2^120 in 128 bits; each step rounds it to 64 significant bits, to
// nearest with halves to even, as the unit does. In fixed notation every power of ten the
// steps use is exact.
constexpr int extended_point = 120;
constexpr uint128 extended_one = uint128{1} << extended_point;

int bit_length(uint128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? 128 - std::countl_zero(high)
                     : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// x rounded to 64 significant bits; inexact says that nonzero bits follow below x (all of
// them below the place rounded at).
uint128 round_extended(uint128 x, bool inexact = false) {
    const int drop = bit_length(x) - 64;
    if (drop <= 0) return x;
    const uint128 low = x & ((uint128{1} << drop) - 1);
    const uint128 half = uint128{1} << (drop - 1);
    x -= low;
    if (low > half || (low == half && (inexact || (x >> drop & 1) != 0))) x += uint128{1} << drop;
    return x;
}

// The rounding constants of the extended path for fixed notation, in the same form.
constexpr auto extended_round_half = [] {
    std::array<uint128, 13> t{};
    for (int k = 2; k <= 12; ++k) {
        ext x = round_half[k];
        int shift = 0;
        for (; x < 9223372036854775808.0L; x *= 2) ++shift;  // exact: the constant has 53 bits
        t[static_cast<std::size_t>(k)] = uint128{static_cast<std::uint64_t>(x)}
                                         << (extended_point - shift);
    }
    return t;
}();

struct count_and_exponent {
    std::uint64_t count;
    int e;
};

// The extended path's count of units for m * 2^q in fixed notation, e the decimal exponent
// it first tries.
[[gnu::noinline, gnu::cold]] count_and_exponent extended_count(std::uint32_t m, int q, int e) {
    uint128 x = 0;
    const int s = q + extended_point;  // 83 to 120 in fixed notation
    if (e <= 0) {
        x = uint128{m * power10_integers[static_cast<std::size_t>(-e)]} << s;  // exact
    } else {
        // m * 2^q / 10^e, rounded once: a quotient of over 80 bits, the remainder as
        // inexactness below it.
        const int cut = s > 100 ? s - 100 : 0;
        const uint128 numerator = uint128{m} << (s - cut);
        const std::uint64_t divisor = power10_integers[static_cast<std::size_t>(e)];
        const uint128 quotient = numerator / divisor;
        x = round_extended(quotient << cut, quotient * divisor != numerator);
    }
    if (x < extended_one) {
        x = round_extended(x * 10);
        --e;
    }
    x = round_extended(x + extended_round_half[static_cast<std::size_t>(e + 6)]);
    if (x >= 10 * extended_one) {
        x = round_extended(x / 10, x % 10 != 0);
        ++e;
    }
    // The digits. Once x is a multiple of 2^-60, every further (x - digit) * 10 fits in 64
    // bits and so is exact: the remaining digits are those of x itself.
    const int n = e + 7;
    std::uint64_t count = 0;
    int i = 0;
    for (; i < n && (x & ((extended_one >> 60) - 1)) != 0; ++i) {
        const std::uint64_t digit =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(x >> extended_point), 9);
        count = count * 10 + digit;
        x = round_extended((x - (uint128{digit} << extended_point)) * 10);
    }
    if (i < n) {
        const uint128 rest =
            (x >> (extended_point - 60)) * power10_integers[static_cast<std::size_t>(n - i - 1)];
        count = count * power10_integers[static_cast<std::size_t>(n - i)] +
                static_cast<std::uint64_t>(rest >> 60);
    }
    return {count, e};
}

}  // namespace

namespace {

// The binades wholly in fixed notation, where the report's values lie, are one run of
// magnitude bits: a single comparison sends a float there.
constexpr int first_fixed_b = [] {
    int b = min_b;
    while (!binades[static_cast<std::size_t>(b - min_b)].fixed) ++b;
    return b;
}();
constexpr int last_fixed_b = [] {
    int b = first_fixed_b;
    while (b < max_b && binades[static_cast<std::size_t>(b + 1 - min_b)].fixed) ++b;
    return b;
}();
static_assert([] {
    for (int b = min_b; b <= max_b; ++b)
        if (binades[static_cast<std::size_t>(b - min_b)].fixed !=
            (b >= first_fixed_b && b <= last_fixed_b))
            return false;
    return first_fixed_b > -127;  // normal floats only: no subnormal is in fixed notation
}());
constexpr std::uint32_t fixed_low = static_cast<std::uint32_t>(first_fixed_b + 127) << 23;
constexpr std::uint32_t fixed_span =
    (static_cast<std::uint32_t>(last_fixed_b + 128) << 23) - fixed_low;

// The text of a float of a binade wholly in fixed notation, at o (after its sign), from its
// magnitude bits; returns the end, where the NUL is.
char* fixed_text(std::uint32_t magnitude, char* o) {
    const std::uint32_t m = (magnitude & 0x7FFFFF) | 0x800000;
    const int q = static_cast<int>(magnitude >> 23) - 150;
    // Every value here: T = m * 15625 * 2^(q + 6), exactly, in 64 bits. Here w holds T in
    // units of 2^-(19 - q) (19 - q lies in 19 to 55 for these binades), and its fraction is
    // moved to the top of a word.
    const int point = 19 - q;
    const std::uint64_t w = std::uint64_t{m} * (std::uint64_t{15625} << 25);
    const std::uint64_t fraction = w << (64 - point);
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    constexpr std::uint64_t near = half >> (tie_margin_bits - 1);
    std::uint64_t lead = 0, places = 0;
    if (fraction - half + near >= 2 * near) [[likely]] {
        // T + 1/2 cut to an integer, taken apart without a division: the float's whole part
        // stands before the point, and its binary places (below 2^-q, 0 <= -q <= 36) give the
        // decimal ones, rounded; they round up to a whole one at most.
        const int binary_places = -q;
        lead = std::uint64_t{m} >> binary_places;
        const std::uint64_t rest = std::uint64_t{m} & ((std::uint64_t{1} << binary_places) - 1);
        places = (rest * 2'000'000 + (std::uint64_t{1} << binary_places)) >> (binary_places + 1);
        if (places == 1'000'000) [[unlikely]] {
            ++lead;
            places = 0;
        }
    } else {
        const binade& at = binades[static_cast<std::size_t>(q + 23 - min_b)];
        const std::uint64_t count = extended_count(m, q, at.at_or_above.e).count;
        lead = count / 1'000'000;
        places = count % 1'000'000;
    }
    o = put_lead(lead, o);
    o = put_places(static_cast<std::uint32_t>(places), o);
    *o = '\0';
    return o;
}

}  // namespace

std::size_t format_float(float v, char* buf) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    char* o = buf;
    if (bits >> 31 && magnitude != 0) *o++ = '-';
    if (magnitude - fixed_low < fixed_span) [[likely]]
        return static_cast<std::size_t>(fixed_text(magnitude, o) - buf);
    if (magnitude == 0) {  // either zero, no sign
        *o++ = '0';
        *o = '\0';
        return 1;
    }
    if (magnitude >= 0x7F800000) {
        // The extended path's texts for them: infinity passes every digit comparison, so
        // every digit is 9 and one more power of ten is counted; a NaN passes none.
        const char* text = magnitude == 0x7F800000 ? "9.999999e+39" : "0e+38";
        const std::size_t n = std::strlen(text);
        std::memcpy(o, text, n + 1);
        return static_cast<std::size_t>(o - buf) + n;
    }

    const auto [m, q] = decompose(magnitude);
    const binade& at = binades[static_cast<std::size_t>(q + 23 - min_b)];
    constexpr std::uint64_t unit = std::uint64_t{1} << fraction_bits;
    constexpr std::uint64_t margin = unit >> tie_margin_bits;
    const scale& sc = magnitude >= at.power10_bits ? at.at_or_above : at.below;
    int e = sc.e;

    // The count of units, T + 1/2 cut to an integer; its fraction is next to 0 or 1 where T
    // is next to a half.
    const uint128 rounded = uint128{m} * sc.factor + (uint128{1} << (fraction_bits - 1));
    std::uint64_t count = 0;
    if (((static_cast<std::uint64_t>(rounded) + margin) & (unit - 1)) >= 2 * margin) {
        count = static_cast<std::uint64_t>(rounded >> fraction_bits);
        // Rounding up to the next power of ten moves the exponent in exponent notation, which
        // keeps seven digits, the last cut; fixed notation keeps its units (one digit more
        // before the point) and shows no exponent.
        if (!sc.fixed && count >= 10'000'000) {
            ++e;
            count /= 10;
        }
    } else if (sc.fixed) {
        const auto [c, ce] = extended_count(m, q, at.at_or_above.e);
        count = c;
        e = ce;
    } else {
        return format_float_extended(v, buf);
    }

    const auto lead = static_cast<std::uint32_t>(count / 1'000'000);
    if (sc.fixed)
        o = put_lead(lead, o);
    else
        *o++ = static_cast<char>('0' + lead);
    o = put_places(static_cast<std::uint32_t>(count % 1'000'000), o);
    if (!sc.fixed) {
        *o++ = 'e';
        *o++ = e < 0 ? '-' : '+';
        put_pair(static_cast<std::uint32_t>(e < 0 ? -e : e), o);
        o += 2;
    }
    *o = '\0';
    return static_cast<std::size_t>(o - buf);
}

std::size_t format_int(long long v, char* buf) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    const unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char* o = buf;
    if (v < 0) *o++ = '-';
    o = put_lead(u, o);  // the report's counts are small: in one word
    *o = '\0';
    return static_cast<std::size_t>(o - buf);
}
