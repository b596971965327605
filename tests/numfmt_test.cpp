#include "sectreg/numfmt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "sectreg/numfmt_extended.h"

namespace {

std::string ffmt(float v) {
    char b[number_text_size];
    const std::size_t n = format_float(v, b);
    EXPECT_EQ(n, std::strlen(b));
    return b;
}

std::string extended(float v) {
    char b[number_text_size];
    const std::size_t n = format_float_extended(v, b);
    EXPECT_EQ(n, std::strlen(b));
    return b;
}

std::string ifmt(long long v) {
    char b[number_text_size];
    const std::size_t n = format_int(v, b);
    EXPECT_EQ(n, std::strlen(b));
    return b;
}

struct float_case {
    float v;
    const char* text;
};

// The worked examples of the format, then its borders.
const float_case float_cases[] = {
    {2.5f, "2.5"},
    {-2.5f, "-2.5"},
    {0.0f, "0"},
    {1500.3f, "1500.300049"},
    {99.99f, "99.989998"},
    {1234.5678f, "1234.567749"},
    {0.1f, "0.1"},
    {0.00015f, "0.00015"},
    {0.0001f, "1e-04"},  // the float nearest 0.0001 lies just below it
    {12345678.0f, "12345678"},
    {16777216.0f, "1.677722e+07"},
    {100000000.0f, "1e+08"},
    {123456789.0f, "1.234567e+08"},  // stored as 123456792; last digit cut, not rounded
    {1.0078125f, "1.007812"},        // exact halves at the seventh place go different ways
    {0.0078125f, "0.007813"},
    {3.4028235e38f, "3.402823e+38"},
    // borders
    {-0.0f, "0"},
    {16777215.0f, "16777215"},  // last value in fixed notation
    {10000000.0f, "10000000"},
    {9999999.0f, "9999999"},
    {std::nextafter(0.0001f, 1.0f), "0.0001"},  // first value in fixed notation
    {-3.4028235e38f, "-3.402823e+38"},
    {-0.5f, "-0.5"},
    {-1500.3f, "-1500.300049"},
    {-131072.015625f, "-131072.015625"},  // the longest text: 14 characters
    {std::numeric_limits<float>::denorm_min(), "1.401298e-45"},
    {-std::numeric_limits<float>::denorm_min(), "-1.401298e-45"},
    {std::numeric_limits<float>::min(), "1.175494e-38"},
    {1.0f, "1"},
    {10.0f, "10"},
    {0.5f, "0.5"},
    {1e-5f, "1e-05"},
    {1e20f, "1e+20"},
    {0.9999999f, "1"},  // rounds up to the next power of ten
    {999999.94f, "999999.9375"},
};

TEST(FloatFormat, ExamplesAndBorders) {
    for (const auto& c : float_cases) EXPECT_EQ(ffmt(c.v), c.text) << "value " << c.v;
}

// In fixed notation the text is the float's exact value rounded to six decimals, with
// trailing zeros and a bare point removed. Values whose exact decimals stand at a half of
// the sixth place are left to the worked examples above.
TEST(FloatFormat, FixedNotationIsTheExactValueToSixDecimals) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> exponent(-4.0, std::log10(16777215.0));
    for (int i = 0; i < 20000; ++i) {
        const float v = static_cast<float>(std::pow(10.0, exponent(gen)));
        if (!(v >= 0.0001f && v < 16777216.0f)) continue;
        char exact[64];
        std::snprintf(exact, sizeof exact, "%.30f", static_cast<double>(v));
        const char* dot = std::strchr(exact, '.');
        if (dot[7] == '5' && std::strspn(dot + 8, "0") == std::strlen(dot + 8)) continue;
        char want[64];
        std::snprintf(want, sizeof want, "%.6f", static_cast<double>(v));
        std::string w = want;
        while (w.back() == '0') w.pop_back();
        if (w.back() == '.') w.pop_back();
        ASSERT_EQ(ffmt(v), w) << "value " << exact;
    }
}

// Values where a fast format goes wrong first, by bit pattern, with their texts: ties at the
// last place kept (which way each goes is the extended steps' own doing), values just off a
// tie, the borders between the notations, counts that round up to the next power of ten,
// subnormals, the largest floats, infinities and NaNs.
const struct {
    std::uint32_t bits;
    const char* text;
} hard_cases[] = {
    // exact ties at the sixth decimal
    {0x3c000000, "0.007813"},       // 0.0078125
    {0x3cc00000, "0.023437"},       // 0.0234375
    {0x3f810000, "1.007812"},       // 1.0078125
    {0x47800001, "65536.007812"},   // 65536.0078125
    {0x47800003, "65536.023437"},   // 65536.0234375
    {0x47ffffff, "131071.992188"},  // 131071.9921875
    {0x4788b801, "70000.007812"},   // 70000.01f
    {0x47c34fff, "99999.992187"},   // 99999.99f
    {0x41482000, "12.507812"},      // 12.5078125
    {0x411fe000, "9.992187"},       // 9.9921875
    // within 2^-12 of a tie, not on it
    {0x3beff195, "0.007322"},      // 0.00732249999
    {0x38fa9c13, "0.00012"},       // 0.0001195
    {0x3cd3be23, "0.025848"},      // 0.0258475002
    {0x3e6a3ab0, "0.22874"},       // 0.2287395
    {0x230b7902, "7.560829e-18"},  // 7.5608295e-18
    {0x23969d6d, "1.63297e-17"},   // 1.6329705e-17
    {0x09a203a4, "3.900351e-33"},  // 3.9003505e-33
    {0x27a8081b, "4.663816e-15"},  // 4.6638155e-15
    // round-looking values that are no ties
    {0x497423f8, "999999.5"},
    {0x497423f7, "999999.4375"},
    {0x497423f9, "999999.5625"},
    {0x47f12040, "123456.5"},
    {0x41180000, "9.5"},
    // the borders of fixed notation, and the steps past them
    {0x38d1b716, "9.999999e-05"},
    {0x38d1b717, "1e-04"},  // 0.0001f, just below 0.0001
    {0x38d1b718, "0.0001"},
    {0x4b7fffff, "16777215"},
    {0x4b800000, "1.677722e+07"},  // 2^24
    {0x4b18967f, "9999999"},
    {0x4b189680, "10000000"},
    {0x49742400, "1000000"},
    // counts that round up to the next power of ten
    {0x3f7ffff7, "0.999999"},
    {0x3f7ffff8, "1"},
    {0x3727c5ab, "9.999999e-06"},
    {0x3727c5ac, "1e-05"},  // 1e-5f, just below 1e-5
    {0x3727c5ad, "1e-05"},
    {0x3089705e, "9.999999e-10"},
    {0x3089705f, "1e-09"},
    {0x51ba43b7, "1e+11"},
    {0x7e967699, "1e+38"},
    {0x501502f9, "1e+10"},
    // subnormals, the smallest normal, the largest float
    {0x00000001, "1.401298e-45"},
    {0x80000001, "-1.401298e-45"},
    {0x00000003, "4.203895e-45"},
    {0x00000008, "1.121039e-44"},
    {0x007fffff, "1.175494e-38"},
    {0x00800000, "1.175494e-38"},
    {0x7f7fffff, "3.402823e+38"},
    {0xff7fffff, "-3.402823e+38"},
    // zeros, infinities, NaNs of either sign and any payload
    {0x00000000, "0"},
    {0x80000000, "0"},
    {0x7f800000, "9.999999e+39"},
    {0xff800000, "-9.999999e+39"},
    {0x7fc00000, "0e+38"},
    {0xffc00000, "-0e+38"},
    {0x7f800001, "0e+38"},
    {0x7fffffff, "0e+38"},
    {0xff812345, "-0e+38"},
};

TEST(FloatFormat, HardCases) {
    for (const auto& c : hard_cases) {
        const float v = std::bit_cast<float>(c.bits);
        EXPECT_EQ(ffmt(v), c.text) << std::hex << "bits 0x" << c.bits;
        EXPECT_EQ(extended(v), c.text) << std::hex << "bits 0x" << c.bits;
    }
}

// A sample of the exhaustive comparison the float_exhaustive tool makes: bit patterns drawn
// from all of them; from the fixed notation's range, where the texts are longest; and exact
// ties there, the odd multiples of 2^-7 below 2^17.
TEST(FloatFormat, SameTextsAsTheExtendedStepsOnASample) {
    std::mt19937 gen(20261222);
    std::uniform_int_distribution<std::uint32_t> any;
    std::uniform_int_distribution<std::uint32_t> fixed(0x38d1b718, 0x4b7fffff);
    std::uniform_int_distribution<int> tie_exponent(0, 23);
    for (int i = 0; i < 450000; ++i) {
        std::uint32_t bits = 0;
        if (i % 3 == 0) {
            bits = any(gen);
        } else if (i % 3 == 1) {
            bits = fixed(gen) | (gen() & 0x80000000);
        } else {
            const std::uint32_t top = std::uint32_t{1} << tie_exponent(gen);
            bits = std::bit_cast<std::uint32_t>(static_cast<float>((top | gen() % top | 1)) / 128);
        }
        const float v = std::bit_cast<float>(bits);
        ASSERT_EQ(ffmt(v), extended(v)) << std::hex << "bits 0x" << bits;
    }
}

// The text is put together in whole words, some bytes past its NUL; none of them past the
// buffer of number_text_size bytes, whatever the text's length: every count of leading
// digits, of places kept, of exponent digits, with and without a sign.
TEST(FloatFormat, StaysInItsBuffer) {
    const float values[] = {
        -16777215.0f,   -12345678.5f, -131072.015625f, -1234567.125f, -3.4028235e38f,
        -1.401298e-45f, -0.000123f,   -0.5f,           -7.0f,         16777215.0f,
        1.45f,          523.27f,      1e-40f,
    };
    for (const float v : values) {
        char guarded[number_text_size + 16];
        std::memset(guarded, '#', sizeof guarded);
        const std::size_t n = format_float(v, guarded);
        EXPECT_EQ(std::string(guarded, n), extended(v)) << "value " << v;
        for (std::size_t i = number_text_size; i < sizeof guarded; ++i)
            ASSERT_EQ(guarded[i], '#') << "value " << v << ", byte " << i;
    }
}

TEST(IntegerFormat, Values) {
    const struct {
        long long v;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {32767, "32767"},
        {-32768, "-32768"},
        {100, "100"},
        {1234567890123LL, "1234567890123"},
        {std::numeric_limits<long long>::min(), "-9223372036854775808"},
        {std::numeric_limits<long long>::max(), "9223372036854775807"},
        {9, "9"},
        {10, "10"},
        {99, "99"},
        {999999999999999999LL, "999999999999999999"},
        {1000000000000000000LL, "1000000000000000000"},
        {-1000000000, "-1000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(ifmt(c.v), c.text);
}

// Short values are put together in a whole word too: the bytes past the NUL stay within the
// buffer, for every length and sign.
TEST(IntegerFormat, StaysInItsBuffer) {
    for (const long long v :
         {0LL, -1LL, 99999999LL, -99999999LL, 100000000LL, std::numeric_limits<long long>::min()}) {
        char guarded[number_text_size + 16];
        std::memset(guarded, '#', sizeof guarded);
        const std::size_t n = format_int(v, guarded);
        EXPECT_EQ(std::string(guarded, n), std::to_string(v));
        for (std::size_t i = number_text_size; i < sizeof guarded; ++i)
            ASSERT_EQ(guarded[i], '#') << "value " << v << ", byte " << i;
    }
}

// Every digit count: the values either side of each power of ten, against the C library.
TEST(IntegerFormat, AsPrintfAroundEveryPowerOfTen) {
    long long p = 1;  // 10^(digits - 1)
    for (int digits = 1; digits <= 19; ++digits) {
        for (const long long v : {p - 1, p, p + 1, 2 * p - 1, -p, -(p - 1)}) {
            char want[32];
            std::snprintf(want, sizeof want, "%lld", v);
            EXPECT_EQ(ifmt(v), want);
        }
        if (digits < 19) p *= 10;
    }
}

}  // namespace
