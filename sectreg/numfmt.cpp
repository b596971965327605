#include "sectreg/numfmt.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "sectreg/numfmt_extended.h"

// The float text is worked out in the 80-bit extended format, every step rounded to it; the
// texts of halfway cases depend on that, so no other long double will do.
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

    char* const digits = o;
    if (fixed) {
        int c = e + 1;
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
    } else {
        *o++ = take_digit(m);
        *o++ = '.';
        for (int place = 0; place < 6; ++place) *o++ = take_digit(m);
    }
    while (o > digits && o[-1] == '0') --o;
    if (o > digits && o[-1] == '.') --o;

    if (!fixed) {
        *o++ = 'e';
        *o++ = e < 0 ? '-' : '+';
        const int a = e < 0 ? -e : e;
        if (a >= 1000) *o++ = static_cast<char>('0' + a / 1000 % 10);
        if (a >= 100) *o++ = static_cast<char>('0' + a / 100 % 10);
        *o++ = static_cast<char>('0' + a / 10 % 10);
        *o++ = static_cast<char>('0' + a % 10);
    }
    *o = '\0';
    return static_cast<std::size_t>(o - buf);
}

// The fast path. A float is m * 2^q with m an integer below 2^24, and its text is a count of
// units of the last place kept (10^-6 in fixed notation, a millionth of the leading digit's
// place in exponent notation): m * 2^q * 10^s for the right s, rounded to an integer. With
// 10^s held as a 64-bit fraction, that product is exact in fixed notation and off by far less
// than 2^-30 of a unit otherwise, so integers give the extended path's digits except where
// the count lies next to a half, the one place the extended path's own rounding steps decide.
// Those values, about one float in a thousand, go to the extended path itself. The exhaustive
// comparison tool checks the two against each other over every bit pattern.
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

// The decimal exponent the extended path first tries for binary exponent b.
constexpr int estimated_exponent(int b) { return b * 2466 / 8192; }
constexpr int min_estimate = estimated_exponent(-149);
constexpr int max_estimate = estimated_exponent(127);

constexpr uint128 power5(int n) {
    uint128 p = 1;
    while (n-- > 0) p *= 5;
    return p;
}

constexpr int bit_length(uint128 x) {
    int n = 0;
    for (; x != 0; x >>= 1) ++n;
    return n;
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

constexpr auto power10_floats = [] {
    std::array<std::uint32_t, max_estimate - min_estimate + 1> t{};
    for (int e = min_estimate; e <= max_estimate; ++e)
        t[e - min_estimate] = first_at_least_power10(e);
    return t;
}();

// 10^s as f * 2^x with 2^63 <= f < 2^64, f cut from the exact value (exact for 0 <= s <= 27).
struct power10_fraction {
    std::uint64_t f;
    int x;
};

constexpr power10_fraction power10_of(int s) {
    if (s >= 0) {  // 10^s = 5^s * 2^s
        const uint128 p = power5(s);
        const int len = bit_length(p);
        const auto f = static_cast<std::uint64_t>(len <= 64 ? p << (64 - len) : p >> (len - 64));
        return {f, s + len - 64};
    }
    // 10^s = 2^s / 5^-s: the quotient 2^n / 5^-s by long division, n chosen to give 64 bits.
    const uint128 d = power5(-s);
    const int n = 63 + bit_length(d);
    uint128 r = 1;
    std::uint64_t f = 0;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        f <<= 1;
        if (r >= d) {
            r -= d;
            f |= 1;
        }
    }
    return {f, s - n};
}

// The powers a text needs: 10^6 in fixed notation, 10^(6-e) in exponent notation.
constexpr int min_scale = 6 - max_estimate;
constexpr int max_scale = 6 - (min_estimate - 1);
constexpr auto power10_fractions = [] {
    std::array<power10_fraction, max_scale - min_scale + 1> t{};
    for (int s = min_scale; s <= max_scale; ++s) t[s - min_scale] = power10_of(s);
    return t;
}();

constexpr auto power10_integers = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
}();

// The extended path's steps stray from the exact count by less than 2^-17 of a unit (the
// longest texts, 14 digits, are the worst); a count within 2^-12 of a half goes to it.
constexpr int tie_margin_bits = 12;

constexpr auto digit_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// The n lowest decimal digits of u, leading zeros included, written at o, two at a time.
void put_digits(std::uint64_t u, int n, char* o) {
    for (char* p = o + n; n >= 2; n -= 2, u /= 100) {
        p -= 2;
        std::memcpy(p, &digit_pairs[2 * (u % 100)], 2);
    }
    if (n != 0) *o = static_cast<char>('0' + u % 10);
}

// u in decimal at o, no leading zeros ("0" for 0); returns the end.
char* put_decimal(std::uint64_t u, char* o) {
    // 1233 / 4096 is just below log10(2), so t is the digit count or one short of it; u | 1
    // gives 0 its one digit.
    const int t = std::bit_width(u | 1) * 1233 >> 12;
    const int n = t + ((u | 1) >= power10_integers[static_cast<std::size_t>(t)]);
    put_digits(u, n, o);
    return o + n;
}

}  // namespace

std::size_t format_float(float v, char* buf) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    char* o = buf;
    if (magnitude == 0) {  // either zero, no sign
        *o++ = '0';
        *o = '\0';
        return 1;
    }
    if (bits >> 31) *o++ = '-';
    if (magnitude >= 0x7F800000) {
        // The extended path's texts for them: infinity passes every digit comparison, so
        // every digit is 9 and one more power of ten is counted; a NaN passes none.
        const char* text = magnitude == 0x7F800000 ? "9.999999e+39" : "0e+38";
        const std::size_t n = std::strlen(text);
        std::memcpy(o, text, n + 1);
        return static_cast<std::size_t>(o - buf) + n;
    }

    const auto [m, q] = decompose(magnitude);
    // The decimal exponent: the extended path's estimate, one lower if the value is below it.
    int e = estimated_exponent(q + 23);
    if (magnitude < power10_floats[static_cast<std::size_t>(e - min_estimate)]) --e;
    const bool fixed = e >= -4 && e <= 6;
    const auto [f, x] =
        power10_fractions[static_cast<std::size_t>((fixed ? 6 : 6 - e) - min_scale)];

    // The count of units is (m * f + half a unit) >> shift; its fraction, if next to a half
    // before the half is added, is next to 0 or 1 after.
    const uint128 product = uint128{m} * f;
    const int shift = -(q + x);
    const uint128 unit = uint128{1} << shift;
    const uint128 rounded = product + (unit >> 1);
    const uint128 margin = unit >> tie_margin_bits;
    if (((rounded + margin) & (unit - 1)) < 2 * margin) return format_float_extended(v, buf);
    auto count = static_cast<std::uint64_t>(rounded >> shift);

    // Rounding up to the next power of ten moves the exponent. Fixed notation keeps its units
    // (one digit more before the point); exponent notation keeps seven digits, the last cut.
    if (count >= (fixed ? power10_integers[static_cast<std::size_t>(e + 7)] : 10'000'000)) {
        ++e;
        if (!fixed) count /= 10;
    }

    o = put_decimal(count / 1'000'000, o);
    const std::uint64_t places = count % 1'000'000;
    if (places != 0) {
        *o++ = '.';
        put_digits(places, 6, o);
        o += 6;
        while (o[-1] == '0') --o;
    }
    if (!fixed) {
        *o++ = 'e';
        *o++ = e < 0 ? '-' : '+';
        put_digits(static_cast<std::uint64_t>(e < 0 ? -e : e), 2, o);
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
    o = put_decimal(u, o);
    *o = '\0';
    return static_cast<std::size_t>(o - buf);
}
