#include "sectreg/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string ffmt(float v) {
    char b[number_text_size];
    const std::size_t n = format_float(v, b);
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
    };
    for (const auto& c : cases) EXPECT_EQ(ifmt(c.v), c.text);
}

}  // namespace
