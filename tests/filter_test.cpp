#include "sectreg/filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/stdout.h"
#include "support/scratch.h"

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
    // Line feeds inside longer texts, in the first eight bytes, the next eight and after.
    {"AB\nCDEFGHIJKLMNOP", "AB\nCDEFGHIJKLMNOP"},
    {"ABCDEFGHIJK\nLMNOPQRS", "ABCDEFGHIJK\nLMNOPQRS"},
    {"  ABCDEFGHIJKLMNOPQ\nR\n", "ABCDEFGHIJKLMNOPQ\nR"},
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

// A case's text in a 10-byte name field, as the reader puts it there: bytes of an earlier
// name after the NUL.
struct name_field {
    char f[10];
    std::size_t length;
};
bool fits_a_field(const trim_case& c) { return std::string_view(c.in).size() <= 9; }
name_field field_of(const trim_case& c) {
    name_field n{};
    std::memset(n.f, '#', sizeof n.f);
    n.length = std::string_view(c.in).size();
    std::memcpy(n.f, c.in, n.length + 1);
    return n;
}

// Every trimming of the table, in the general form and in the reader's field form, and a long
// name, many times over, with a byte now and then between them, so that the trace lines meet
// the end of the buffer at every offset. False when a field form left its field otherwise
// than the general form, trace off, leaves it (every byte alike: the register keeps those
// after the NUL too).
bool many_traces() {
    bool fields_as_general = true;
    for (int round = 0; round < 60; ++round) {
        for (const auto& c : cases) {
            std::string buf = c.in;
            filter_(buf.data(), buf.size(), 1);
            if (fits_a_field(c)) {
                name_field n = field_of(c), general = field_of(c);
                filter_name(n.f, n.length, 1);
                filter_(general.f, general.length, 0);
                fields_as_general &= std::memcmp(n.f, general.f, sizeof n.f) == 0;
            }
        }
        std::string lng = "\t" + std::string(round * 5, 'n') + "\n ";
        filter_name(lng.data(), lng.size(), 1);
        if (round % 7 == 0) sout::trace("|");
    }
    return fields_as_general;
}

// To a regular file and to a pipe, the trace lines are the bytes the trimming shows when
// captured (where the field form takes the general way), with every LF as CR LF, and the
// buffer goes out each time it holds 512 bytes.
TEST(Filter, TraceToAFileOrAPipeIsTheCapturedBytesInFullBuffers) {
    std::string captured;
    sout::capture(&captured);
    ASSERT_TRUE(many_traces());
    sout::capture(nullptr);
    std::string stored;
    for (const char c : captured) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    ASSERT_GT(stored.size(), 10 * 512u);
    for (const bool to_file : {true, false}) {
        SCOPED_TRACE(to_file ? "file" : "pipe");
        testing_support::scratch_dir dir;
        int p[2] = {-1, -1};
        if (!to_file) {
            ASSERT_EQ(::pipe2(p, O_DIRECT), 0);  // every write is one read
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = to_file
                               ? ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                               : p[1];
            ::dup2(fd, 1);
            // The trace buffer goes out at the exit; 3 if a field came out otherwise.
            std::exit(many_traces() ? 0 : 3);
        }
        std::string got;
        std::vector<std::size_t> writes;
        if (!to_file) {
            ::close(p[1]);
            char buf[65536];
            ssize_t n;
            while ((n = ::read(p[0], buf, sizeof buf)) > 0) {
                writes.push_back(static_cast<std::size_t>(n));
                got.append(buf, static_cast<std::size_t>(n));
            }
            ::close(p[0]);
        }
        int st;
        ::waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        if (to_file) got = dir.read("out");
        EXPECT_EQ(got, stored);
        if (!to_file) {
            std::vector<std::size_t> full(stored.size() / 512, 512);
            if (stored.size() % 512) full.push_back(stored.size() % 512);
            EXPECT_EQ(writes, full);
        }
    }
}

}  // namespace
