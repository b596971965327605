#include "sectreg/filter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp866.h"
#include "platform/stdout.h"

namespace {

using namespace std::string_literals;

struct trim_case {
    const char* in;
    const char* out;
};

// The front loses spaces and tabs only, the back also line feeds; nothing else is a blank.
const trim_case cases[] = {
    {"  Бокс  "_cp, "Бокс"_cp},
    {"A", "A"},
    {"A   ", "A"},
    {"   ", ""},
    {"", ""},
    {"\tЛыжи\n"_cp, "Лыжи"_cp},
    {"\nAB", "\nAB"},     // a line feed in front of text stays
    {" \t\nA\n", "\nA"},  // ... also after front blanks
    {"\n", ""},           // only blanks, a leading line feed counting as one
    {"\n \t\n", ""},
    {"x\t \n\n", "x"},
    {"\rA\r", "\rA\r"},    // carriage returns are never blanks
    {"a \t b", "a \t b"},  // inner blanks stay
    {"\x0B"
     "v\x0C",
     "\x0B"
     "v\x0C"},
};

TEST(Filter, TrimsByTheRulesOfEachEnd) {
    for (const auto& c : cases) {
        std::string buf = c.in;
        filter_(buf.data(), 0);
        EXPECT_STREQ(buf.c_str(), c.out) << "input: \"" << c.in << "\"";
    }
}

TEST(Filter, TraceShowsTextBeforeAndAfter) {
    std::string captured;
    sout::capture(&captured);
    char a[] = "  x ";
    filter_(a, 1);
    std::string b = " \tЛыжи\n"_cp;  // the text before is shown as it was, line feed and all
    filter_(b.data(), 7);
    sout::capture(nullptr);
    EXPECT_EQ(captured, std::string("Применение фильтра: \"  x \" => \"x\"\n"_cp) +
                            "Применение фильтра: \" \tЛыжи\n\" => \"Лыжи\"\n"_cp);
}

TEST(Filter, NoTraceWithoutDebug) {
    std::string captured;
    sout::capture(&captured);
    char a[] = " y ";
    filter_(a, 0);
    sout::capture(nullptr);
    EXPECT_EQ(captured, "");
    EXPECT_STREQ(a, "y");
}

// The reader's form trims the names itself when the trace is off: both give the same for
// every case, every byte of the field alike (the register keeps those after the NUL too),
// and a name of any length is traced whole, in one line.
TEST(Filter, ReaderFormAndLongTraces) {
    for (const auto& c : cases) {
        std::string buf = c.in;
        const std::size_t length = buf.size();
        buf += "\0#####"s;
        std::string by_trimming = buf;
        filter_name(buf.data(), length, 0);
        filter_(by_trimming.data(), length, 0);
        EXPECT_STREQ(buf.c_str(), c.out) << "input: \"" << c.in << "\"";
        EXPECT_EQ(buf, by_trimming) << "input: \"" << c.in << "\"";
    }
    std::string captured;
    sout::capture(&captured);
    std::string lng = " " + std::string(300, 'n') + " ";
    filter_name(lng.data(), lng.size(), 1);
    char usual[] = "Box";
    filter_name(usual, 3, 1);
    sout::capture(nullptr);
    EXPECT_EQ(lng.c_str(), std::string(300, 'n'));
    EXPECT_EQ(captured, "Применение фильтра: \""_cp + (" " + std::string(300, 'n') + " ") +
                            "\" => \"" + std::string(300, 'n') + "\"\n" +
                            "Применение фильтра: \"Box\" => \"Box\"\n"_cp);
}

}  // namespace
