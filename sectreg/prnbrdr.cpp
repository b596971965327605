#include "sectreg/prnbrdr.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/stdout.h"

namespace {

constexpr std::string_view spaces =
    "                                                                      ";
constexpr std::string_view doubles = "════════════════════════════════════════"_cp;

// n copies of a byte, from a run of them, without building the text.
void repeat(std::string_view run, std::size_t n) {
    while (n > 0) {
        const std::size_t k = n < run.size() ? n : run.size();
        console::write(run.substr(0, k));
        n -= k;
    }
}

// The top or the bottom row: margin, corner and one "═", the rule under the text, "═" and
// corner, the line end.
void edge(std::size_t m, const char* left, std::size_t l, const char* right) {
    repeat(spaces, m);
    console::write(left);
    repeat(doubles, l);
    console::write(right);
}

}  // namespace

void prnborder(const char* errormsg, int u) {
    const auto l = static_cast<std::uint16_t>(std::strlen(errormsg));
    // Centred on an 80-column line; a text too long for that starts at the left edge.
    const std::uint16_t half = l / 2;
    const std::uint16_t m = half <= 37 ? static_cast<std::uint16_t>(37 - half) : 0;

    console::textcolor(u);
    edge(m, "╔═"_cp, l, "═╗\r\n"_cp);
    repeat(spaces, m);
    console::write("║"_cp);
    console::textcolor(7);
    // The text is written as it is, never read as a format: a "%" in it shows unchanged.
    console::write(" ");
    console::write(errormsg);
    console::write(" ");
    console::textcolor(u);
    console::write("║\r\n"_cp);
    edge(m, "╚═"_cp, l, "═╝\r\n"_cp);
    console::textcolor(7);
    sout::trace("\r");
}
