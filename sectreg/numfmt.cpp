#include "sectreg/numfmt.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

std::size_t format_float(float v, char* buf) {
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

std::size_t format_int(long long v, char* buf) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char tmp[24];
    std::size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    char* o = buf;
    if (v < 0) *o++ = '-';
    while (n > 0) *o++ = tmp[--n];
    *o = '\0';
    return static_cast<std::size_t>(o - buf);
}
