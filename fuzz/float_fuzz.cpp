// Fuzz target: the float read and the report's float format, text -> float -> text -> float.
//
// The input is read as a data file's text by the float read; its value must be the one the
// C library gives for the same characters (held to the largest float). Its first four bytes
// are also taken as a float's bits, so every float, infinities and not-a-numbers included,
// reaches the format. For each float v the format writes:
//  - at most 14 characters, in the format's shape: "-" for a negative value, digits, a point
//    only before a digit that is not a trailing zero, and in exponent notation "e", a sign and
//    two digits; fixed notation exactly for 0.0001 <= |v| < 2^24;
//  - for a finite v, a text that the float read takes whole and that lies within the format's
//    six places of v: in fixed notation v rounded to six decimals, so at most half a unit of
//    the sixth decimal away; in exponent notation less than one unit of the sixth decimal of
//    the mantissa away (where the exponent's first estimate is one too low, the last digit is
//    cut instead of rounded). Read back, the text gives the float nearest to it, which is v
//    again whenever the text is v's exact value.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/data_model.h"
#include "fuzz/mem_file.h"
#include "sectreg/numfmt.h"
#include "sectreg/reader.h"
#include "sectreg/stream.h"

namespace {

[[noreturn]] void fault(int line, const char* what, const std::string& text) {
    std::fprintf(stderr, "float_fuzz.cpp:%d: check failed: %s (text \"%s\")\n", line, what,
                 text.c_str());
    std::abort();
}
#define CHECK(cond, text)                          \
    do {                                           \
        if (!(cond)) fault(__LINE__, #cond, text); \
    } while (0)

mem_file* text_mem;

// The float read over bytes as a data file's text; false if it read no number.
bool read_text(const void* bytes, std::size_t n, float& v, bool& whole) {
    text_mem->set(bytes, n);
    file_stream in;
    if (!in.open(text_mem->name(), file_stream::mode::read, false)) std::abort();
    const float before = v;
    read_float(in, v);
    const bool ok = in.good();
    if (!ok) CHECK(std::memcmp(&v, &before, sizeof v) == 0, "failed read changed the value");
    whole = ok && in.peek() < 0;
    in.close();
    return ok;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text's shape; true for exponent notation.
bool check_shape(const std::string& t, float v) {
    CHECK(!t.empty() && t.size() <= 14, t);
    std::size_t i = 0;
    if (t[0] == '-') {
        CHECK(std::signbit(v) && v != 0, t);
        i = 1;
    }
    const std::size_t int_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::size_t int_digits = i - int_start;
    CHECK(int_digits > 0 && (int_digits == 1 || t[int_start] != '0'), t);
    if (i < t.size() && t[i] == '.') {
        const std::size_t frac_start = ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
        CHECK(i > frac_start && i - frac_start <= 6 && t[i - 1] != '0', t);
    }
    if (i == t.size()) return false;
    CHECK(t[i] == 'e' && i + 4 == t.size(), t);
    CHECK(t[i + 1] == '+' || t[i + 1] == '-', t);
    CHECK(is_digit(t[i + 2]) && is_digit(t[i + 3]), t);
    CHECK(int_digits == 1 && t[int_start] != '0', t);
    return true;
}

void check_format(float v) {
    char b[number_text_size];
    std::memset(b, '#', sizeof b);
    const std::size_t n = format_float(v, b);
    const std::string t(b, n);
    CHECK(n < number_text_size && b[n] == '\0' && std::strlen(b) == n, t);
    CHECK(n <= 14, t);
    if (!std::isfinite(v)) return;  // no such value reaches the report: the length is all

    if (v == 0) {
        CHECK(t == "0", t);
        return;
    }
    const bool exponent = check_shape(t, v);
    const long double a = std::fabs(static_cast<long double>(v));
    CHECK(exponent == !(a >= 1e-4L && a < 16777216.0L), t);
    char nb[number_text_size];
    CHECK(std::string(nb, format_float(-v, nb)) == (v < 0 ? t.substr(1) : "-" + t), t);

    float w = std::numeric_limits<float>::quiet_NaN();
    bool whole = false;
    CHECK(read_text(t.data(), t.size(), w, whole) && whole, t);
    const long double tv = std::strtold(t.c_str(), nullptr);
    const long double err = std::fabs(tv - static_cast<long double>(v));
    if (exponent) {
        const int e = std::atoi(t.c_str() + t.find('e') + 1);
        const long double unit = std::pow(10.0L, e - 6);
        CHECK(err < unit, t);
    } else {
        // The working precision's few roundings are far below this at every size here.
        CHECK(err <= 0.5e-6L + a * 1e-15L, t);
    }
    CHECK(w == std::strtof(t.c_str(), nullptr), t);
    if (err == 0) CHECK(std::memcmp(&w, &v, sizeof v) == 0, t);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    text_mem = new mem_file("number");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4) {
        std::uint32_t bits;
        std::memcpy(&bits, data, 4);
        check_format(std::bit_cast<float>(bits));
    }

    float v = 1.25f;
    bool whole = false;
    fuzz_model::data_file model{data, size, false};
    float mv = v;
    const bool model_ok = fuzz_model::read_float(model, mv);
    const std::string text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    if (read_text(data, size, v, whole)) {
        CHECK(model_ok && model.good(), text);
        CHECK(std::memcmp(&v, &mv, sizeof v) == 0, text);
        check_format(v);
    } else {
        CHECK(!model.good(), text);
    }
    return 0;
}
