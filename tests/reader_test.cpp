#include "sectreg/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/stdout.h"
#include "sectreg/filter.h"
#include "support/scratch.h"

namespace {

using mode = file_stream::mode;
using testing_support::scratch_dir;
using namespace std::string_literals;

constexpr float fmax = std::numeric_limits<float>::max();

// What the record buffer held before the call: a failed or skipped read leaves these.
constexpr float D0 = 7.25f, C0 = 8.5f;
constexpr int N0 = 99;

stud previous() {
    stud s{};
    std::memcpy(s.s_name, "PPPPPPPPP", 10);
    std::memcpy(s.FN_trainer, "QQQQQQQQQ", 10);
    s.delay_tr = D0;
    s.cost_ts = C0;
    s.sprtmen_q = N0;
    return s;
}

struct after_read {
    stud s;
    std::string t;
    bool eof, fail;
    std::string trace;
};

// Reads `reads` records from a data file holding `data` into a buffer that starts as
// previous(), and tells what the last call left.
after_read read_records(const std::string& data, int reads = 1) {
    scratch_dir d;
    file_stream in;
    EXPECT_TRUE(in.open(d.write("crat.dat", data).c_str(), mode::read, false));
    after_read a{previous(), {}, false, false, {}};
    std::memset(T, 'T', sizeof T - 1);
    T[sizeof T - 1] = '\0';
    sout::capture(&a.trace);
    for (int i = 0; i < reads; ++i) in >> a.s;
    sout::capture(nullptr);
    a.t = T;
    a.eof = in.eof();
    a.fail = in.fail();
    return a;
}

struct record_case {
    const char* what;
    std::string data;
    int reads;
    const char* name;
    const char* trainer;
    float delay, cost;
    int count;
    std::string t;
    bool eof, fail;
};

const std::string x79(79, 'x');

// clang-format off
const record_case record_cases[] = {
    {"whole record", "Chess\nIvanov\n1.5 1500.3 12\n", 1, "Chess", "Ivanov", 1.5f, 1500.3f, 12, "", false, false},
    {"rest of the numbers line", "Chess\nIvanov\n1.5 2 12 two words\n", 1, "Chess", "Ivanov", 1.5f, 2, 12, " two words", false, false},
    {"no final line end, text after the count", "Chess\nIvanov\n1.5 2 12 x", 1, "Chess", "Ivanov", 1.5f, 2, 12, " x", true, false},
    {"no final line end, count last", "Chess\nIvanov\n1.5 2 12", 1, "Chess", "Ivanov", 1.5f, 2, 12, "", true, true},
    {"nothing left", "", 1, "", "", D0, C0, N0, "", true, true},
    {"only a Ctrl-Z", "\x1A", 1, "", "", D0, C0, N0, "", true, true},
    {"after the last record", "A\nB\n1 2 3\n", 2, "", "", 1, 2, 3, "", true, true},
    {"after the last record and a Ctrl-Z", "A\nB\n1 2 3\n\x1A" "C\nD\n4 5 6\n", 2, "", "", 1, 2, 3, "", true, true},
    {"data ends in the name line", "Ches", 1, "Ches", "", D0, C0, N0, "", true, true},
    {"data ends in the trainer line", "Chess\nIvan", 1, "Chess", "Ivan", D0, C0, N0, "", true, true},
    {"data ends after the trainer line", "Chess\nIvanov\n", 1, "Chess", "Ivanov", D0, C0, N0, "", true, true},
    {"data ends after the duration", "Chess\nIvanov\n1.5", 1, "Chess", "Ivanov", 1.5f, C0, N0, "", true, true},
    {"data ends in blanks after the duration", "Chess\nIvanov\n1.5 \n ", 1, "Chess", "Ivanov", 1.5f, C0, N0, "", true, true},
    {"stream not good: failed before", "A\nB\nx 2 3\nC\nD\n4 5 6\n", 2, "", "", D0, C0, N0, "", false, true},
    // names
    {"9-character name", "Ninechars\nIvanov\n1 2 3\n", 1, "Ninechars", "Ivanov", 1, 2, 3, "", false, false},
    {"10-character name", "Basketball\nIvanov\n1 2 3\n", 1, "Basketbal", "Ivanov", 1, 2, 3, "", false, false},
    {"blanks count before the trimming", "  Chess   \nIvanov\n1 2 3\n", 1, "Chess", "Ivanov", 1, 2, 3, "", false, false},
    {"long trainer line", "A\nIvanov-Petrov\n1 2 3\n", 1, "A", "Ivanov-Pe", 1, 2, 3, "", false, false},
    {"9-character trainer line", "A\nIvanovich\n1 2 3\n", 1, "A", "Ivanovich", 1, 2, 3, "", false, false},
    {"code page 866 bytes", "\x81\xAE\xAA\xE1\xFF\nTab\tName\n1 2 3\n", 1, "\x81\xAE\xAA\xE1\xFF", "Tab\tName", 1, 2, 3, "", false, false},
    {"blank line between records", "A\nB\n1 2 3\n\nC\nD\n4 5 6\n", 2, "", "C", 1, 2, 3, "", false, true},
    // numbers
    {"numbers over several lines", "A\nB\n\n  1.5\n\n 2.5\n\t7 tail\n", 1, "A", "B", 1.5f, 2.5f, 7, " tail", false, false},
    {"«1,5»", "A\nB\n1,5 2 3\n", 1, "A", "B", 1, C0, N0, "", false, true},
    {"«12.5.3»", "A\nB\n12.5.3 4\n", 1, "A", "B", 12.5f, 0.3f, 4, "", false, false},
    {"«.5» «5.»", "A\nB\n.5 5. 3\n", 1, "A", "B", 0.5f, 5, 3, "", false, false},
    {"«+.5» «1E+2»", "A\nB\n+.5 1E+2 3\n", 1, "A", "B", 0.5f, 100, 3, "", false, false},
    {"«-0» «-.25e1»", "A\nB\n-0 -.25e1 3\n", 1, "A", "B", -0.0f, -2.5f, 3, "", false, false},
    {"«.»", "A\nB\n. 2 3\n", 1, "A", "B", D0, C0, N0, "", false, true},
    {"«-»", "A\nB\n- 2 3\n", 1, "A", "B", D0, C0, N0, "", false, true},
    {"«1e»", "A\nB\n1e 2 3\n", 1, "A", "B", D0, C0, N0, "", false, true},
    {"«1e+»", "A\nB\n1e+ 2 3\n", 1, "A", "B", D0, C0, N0, "", false, true},
    {"«1e» at the end", "A\nB\n1e", 1, "A", "B", D0, C0, N0, "", true, true},
    {"«1e39» «-1e39»", "A\nB\n1e39 -1e39 3\n", 1, "A", "B", fmax, -fmax, 3, "", false, false},
    {"«1e-50» «1e-40»", "A\nB\n1e-50 1e-40 3\n", 1, "A", "B", 0, 1e-40f, 3, "", false, false},
    {"huge exponent", "A\nB\n1e99999999999999999999 -0.5e-99999999999999999999 3\n", 1, "A", "B", fmax, -0.0f, 3, "", false, false},
    {"0xFF is not whitespace", "A\nB\n\xFF" "1 2 3\n", 1, "A", "B", D0, C0, N0, "", false, true},
    // text delivery
    {"CR LF line ends", "Chess\r\nIvanov\r\n1.5 2 3\r\n", 1, "Chess", "Ivanov", 1.5f, 2, 3, "", false, false},
    {"CR-only line ends", "Chess\rIvanov\r1 2 3\r", 1, "ChessIvan", "", D0, C0, N0, "", true, true},
    {"Ctrl-Z in the numbers", "Chess\nIvanov\n1.5 2\x1A 3\n", 1, "Chess", "Ivanov", 1.5f, 2, N0, "", true, true},
    {"Ctrl-Z after the count", "A\nB\n1 2 3 ab\x1A" "cd\n", 1, "A", "B", 1, 2, 3, " ab", true, false},
    // the rest of the numbers line, however long
    {"more than 79 after the count", "A\nB\n1 2 3" + std::string(100, 'x') + "\nNext\nC\n4 5 6\n", 2, "Next", "C", 4, 5, 6, "", false, false},
    {"exactly 79 after the count", "A\nB\n1 2 3" + x79 + "\nNext\nC\n4 5 6\n", 2, "Next", "C", 4, 5, 6, "", false, false},
};
// clang-format on

TEST(RecordReader, DataFilesAgainstFieldsAndFlags) {
    for (const auto& c : record_cases) {
        SCOPED_TRACE(c.what);
        const after_read a = read_records(c.data, c.reads);
        EXPECT_STREQ(a.s.s_name, c.name);
        EXPECT_STREQ(a.s.FN_trainer, c.trainer);
        EXPECT_EQ(a.s.delay_tr, c.delay);
        EXPECT_EQ(std::signbit(a.s.delay_tr), std::signbit(c.delay));
        EXPECT_EQ(a.s.cost_ts, c.cost);
        EXPECT_EQ(std::signbit(a.s.cost_ts), std::signbit(c.cost));
        EXPECT_EQ(a.s.sprtmen_q, c.count);
        EXPECT_EQ(a.t, c.t);
        EXPECT_EQ(a.eof, c.eof);
        EXPECT_EQ(a.fail, c.fail);
    }
}

// The count's prefix picks its base; the value wraps in 32 bits and keeps its low 16.
TEST(RecordReader, Counts) {
    const struct {
        const char* text;
        int count;
        const char* t;
        bool fail;
    } cases[] = {
        {"010", 8, "", false},
        {"0x1F", 31, "", false},
        {"0X1f", 31, "", false},
        {"08", 0, "8", false},
        {"007", 7, "", false},
        {"0", 0, "", false},
        {"12.5", 12, ".5", false},
        {"40000", -25536, "", false},
        {"70000", 4464, "", false},
        {"65536", 0, "", false},
        {"-40000", 25536, "", false},
        {"+7", 7, "", false},
        {"-0x10", -16, "", false},
        {"0xffff", -1, "", false},
        {"4294967295", -1, "", false},
        {"4294967296", 0, "", false},
        {"99999999999", -6145, "", false},
        {"12abc", 12, "abc", false},
        {"0x1g", 1, "g", false},
        {"0x", N0, "", false},
        {"0x q", N0, "", true},
        {"- 5", N0, "", true},
        {"x5", N0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const bool at_end = std::string(c.text) == "0x";
        const after_read a =
            read_records(std::string("A\nB\n1 2 ") + c.text + (at_end ? "" : "\n"));
        EXPECT_EQ(a.s.sprtmen_q, c.count);
        EXPECT_EQ(a.t, c.t);
        EXPECT_EQ(a.fail, c.fail || at_end);
        EXPECT_EQ(a.eof, at_end) << "«0x» at the end of the data";
    }
}

TEST(RecordReader, LongRestOfLineKeeps79Characters) {
    const after_read a = read_records("A\nB\n1 2 3" + std::string(100, 'x') + "\n");
    EXPECT_EQ(a.t, x79);
    EXPECT_FALSE(a.fail);
}

// Bytes after a name's NUL keep what the buffer held; trimming and reading leave them.
TEST(RecordReader, NameBytesAfterTheNulAreKept) {
    const after_read a = read_records("", 1);
    EXPECT_EQ(std::string(a.s.s_name, 10), std::string("\0PPPPPPPP\0", 10));
    EXPECT_EQ(std::string(a.s.FN_trainer, 10), std::string("\0QQQQQQQQ\0", 10));
    const after_read b = read_records("Box\nAb\n1 2 3\n");
    EXPECT_EQ(std::string(b.s.s_name, 10), std::string("Box\0PPPPP\0", 10));
    EXPECT_EQ(std::string(b.s.FN_trainer, 10), std::string("Ab\0QQQQQQ\0", 10));
}

TEST(RecordReader, EveryCallTracesBothNames) {
    EXPECT_EQ(read_records("  Box \nIvanov\n1 2 3\n").trace,
              "Применение фильтра: \"  Box \" => \"Box\"\n"
              "Применение фильтра: \"Ivanov\" => \"Ivanov\"\n"_cp);
    EXPECT_EQ(read_records("").trace,
              "Применение фильтра: \"\" => \"\"\nПрименение фильтра: \"\" => \"\"\n"_cp);
}

TEST(RecordReader, SeveralRecordsInARow) {
    scratch_dir d;
    file_stream in;
    ASSERT_TRUE(
        in.open(d.write("add.dat", "Box\nIvanov\n1.5 1500.3 12\r\nSki\nPetrov\n2 3 -4\n").c_str(),
                mode::read, false));
    std::string trace;
    sout::capture(&trace);
    stud s{};
    in >> s;
    EXPECT_STREQ(s.s_name, "Box");
    EXPECT_EQ(s.sprtmen_q, 12);
    in >> s;
    EXPECT_STREQ(s.s_name, "Ski");
    EXPECT_STREQ(s.FN_trainer, "Petrov");
    EXPECT_EQ(s.delay_tr, 2.0f);
    EXPECT_EQ(s.cost_ts, 3.0f);
    EXPECT_EQ(s.sprtmen_q, -4);
    EXPECT_TRUE(in.good());
    in >> s;
    sout::capture(nullptr);
    EXPECT_TRUE(in.eof() && in.fail());
}

// The float read gives the float nearest to the decimal text, however many digits it has.
float read_one(const std::string& text) {
    scratch_dir d;
    file_stream in;
    EXPECT_TRUE(in.open(d.write("f", text + "\n").c_str(), mode::read, false));
    float v = -123.0f;
    read_float(in, v);
    EXPECT_TRUE(in.good()) << text;
    return v;
}

float nearest(const std::string& text) {
    const float v = std::strtof(text.c_str(), nullptr);
    return std::isinf(v) ? std::copysign(fmax, v) : v;
}

TEST(FloatRead, NearestFloat) {
    const std::string cases[] = {
        "16777217",                                 // halfway: to even
        "16777217." + std::string(200, '0') + "1",  // just above halfway, far out
        "16777216.99999999999999999999",
        "0."
        "000000000000000000000000000000000000000000000700649232162408535461864791644958065640130970"
        "938257885878534141944895541342930300743319094181060791015625",
        "0."
        "000000000000000000000000000000000000000000000700649232162408535461864791644958065640130970"
        "938257885878534141944895541342930300743319094181060791015626",
        "1" + std::string(300, '0'),
        "0." + std::string(300, '0') + "1",
        "340282356779733661637539395458142568448",  // halfway above the largest float
        "340282356779733661637539395458142568447",
        "1.17549421069244107548702944484928734882705242874589333385717453057158887e-38",
        "00000000000000000000000000012.5",
        "123456789012345678901234567890e-20",
    };
    for (const auto& c : cases) EXPECT_EQ(read_one(c), nearest(c)) << c;

    std::mt19937 gen(4711);
    std::uniform_int_distribution<int> ndig(1, 40), dig(0, 9), ex(-70, 45), pt(0, 40);
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        const int n = ndig(gen);
        const int p = pt(gen);  // where the point goes, if inside the digits
        for (int k = 0; k < n; ++k) {
            if (k == p) t += '.';
            t += static_cast<char>('0' + dig(gen));
        }
        t += 'e';
        t += std::to_string(ex(gen));
        ASSERT_EQ(read_one(t), nearest(t)) << t;
    }
}

// The three line reads, each into an 80-byte buffer: what they take, and where they leave
// the stream.
TEST(LineReads, TakenTextAndWhatFollows) {
    using read_fn = void (*)(file_stream&, char*);
    const read_fn line10 = [](file_stream& in, char* buf) { read_line(in, buf, 10); };
    const read_fn line80 = [](file_stream& in, char* buf) { read_line(in, buf, 80); };
    const read_fn name = [](file_stream& in, char* buf) { read_name_line(in, buf); };
    const read_fn rest = [](file_stream& in, char* buf) { skip_line_rest(in, buf); };
    const struct {
        read_fn read;
        std::string data;
        std::string got;
        int next;
        bool eof, fail;
    } cases[] = {
        // The plain line read: a full buffer stops without looking further, the LF stays.
        {line10, "abc\nd", "abc", 'd', false, false},
        {line10, "abcdefghi\nx", "abcdefghi", '\n', false, false},
        {line10, "abcdefghijk\n", "abcdefghi", 'j', false, false},
        {line10, "  x\t\n", "  x\t", -1, false, false},
        {line10, "\n", "", -1, false, false},
        {line10, "ab", "ab", -1, true, false},
        {line10, "", "", -1, true, true},
        {line80,
         "ab\x1A"
         "cd\n",
         "ab", -1, true, false},
        // Name lines: at most 9 characters kept, the rest of the line always skipped.
        {name, "abcdefghi\nx", "abcdefghi", 'x', false, false},
        {name, "abcdefghijk\nx", "abcdefghi", 'x', false, false},
        {name, "abcdefghijk", "abcdefghi", -1, true, false},
        {name, "ab", "ab", -1, true, false},
        {name, "\nx", "", 'x', false, false},
        {name, "", "", -1, true, true},
        // The rest of a numbers line: 79 characters kept, the rest skipped.
        {rest, std::string(200, 'y') + "\nz", std::string(79, 'y'), 'z', false, false},
        {rest, std::string(200, 'y'), std::string(79, 'y'), -1, true, false},
        {rest, "\nz", "", 'z', false, false},
        {rest, "", "", -1, true, true},
    };
    scratch_dir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        file_stream in;
        ASSERT_TRUE(in.open(d.write("l", c.data).c_str(), mode::read, false));
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        c.read(in, buf);
        EXPECT_EQ(std::string(buf), c.got);
        EXPECT_EQ(in.eof(), c.eof);
        EXPECT_EQ(in.fail(), c.fail);
        if (in.good()) {
            EXPECT_EQ(in.peek(), c.next);
        }
    }
}

TEST(LineReads, StreamNotGoodConsumesNothing) {
    scratch_dir d;
    file_stream in;
    ASSERT_TRUE(in.open(d.write("l", "abc\n 5\n").c_str(), mode::read, false));
    in.set_eof();
    char buf[10] = "zzz";
    read_line(in, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(in.fail());
    std::strcpy(buf, "zzz");
    read_name_line(in, buf);
    EXPECT_STREQ(buf, "");
    float v = 3;
    read_float(in, v);
    std::int16_t n = 4;
    read_int(in, n);
    EXPECT_EQ(v, 3.0f);
    EXPECT_EQ(n, 4);
}

// Found by fuzzing: the numbers of a packed record lie off their alignment in every other
// record of an array (at least one of two neighbours), and the reads must still store them
// there; the sanitizer build stops at a read that takes them as aligned.
TEST(RecordReader, RecordsOfAnArray) {
    const struct {
        std::string data;
        const char *name0, *trainer0, *name1;
        float delay1, cost1;
        int count1;
    } cases[] = {
        {"A\nB\n1.5 2.5 7\nC\nD\n3 4 5\n", "A", "B", "C", 3, 4, 5},
        // The fuzzer's input: a NUL first, a CR in the trainer's line, no number where one goes.
        {std::string("\0A\t\nB\r\xF6"
                     "1 2C\nD\n4 5\x1F"
                     "6-",
                     20),
         "",
         "B\xF6"
         "1 2C",
         "", D0, C0, N0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        scratch_dir d;
        file_stream in;
        ASSERT_TRUE(in.open(d.write("crat.dat", c.data).c_str(), mode::read, false));
        stud recs[2] = {previous(), previous()};
        char rest[80];
        for (stud& r : recs) read_record(in, r, 0, rest);
        EXPECT_STREQ(recs[0].s_name, c.name0);
        EXPECT_STREQ(recs[0].FN_trainer, c.trainer0);
        EXPECT_STREQ(recs[1].s_name, c.name1);
        // Copies: the checks take their values by reference.
        EXPECT_EQ(float{recs[1].delay_tr}, c.delay1);
        EXPECT_EQ(float{recs[1].cost_ts}, c.cost1);
        EXPECT_EQ(int{recs[1].sprtmen_q}, c.count1);
    }
}

// The record as the reads one by one take it, the way the record reader is specified; the
// record reader takes whole records held in its buffer at once, and must agree with this
// for every input.
bool read_one_by_one(file_stream& in, stud& r, char* rest) {
    read_name_line(in, r.s_name);
    filter_(r.s_name, 1);
    read_name_line(in, r.FN_trainer);
    filter_(r.FN_trainer, 1);
    read_float(in, r.delay_tr);
    read_float(in, r.cost_ts);
    const bool ready = in.good();
    read_int(in, r.sprtmen_q);
    const bool complete = ready && !in.fail();
    skip_line_rest(in, rest);
    return complete;
}

// Reads data with the record reader and with the reads one by one, side by side, until the
// stream is no longer good, and checks after every record that both left the same. Returns
// the count of records compared.
long reads_agree(const std::string& data) {
    scratch_dir d;
    const std::string f = d.write("crat.dat", data);
    file_stream a, b;
    EXPECT_TRUE(a.open(f.c_str(), mode::read, false));
    EXPECT_TRUE(b.open(f.c_str(), mode::read, false));
    stud ra = previous(), rb = previous();
    char rest_a[80], rest_b[80];
    // The buffer filled first, as the batch's loop has it (it looks for the end of the data
    // before each record): else the first record would never be taken from the buffer whole.
    a.peek();
    b.peek();
    for (long n = 1;; ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        std::memset(rest_a, 'T', sizeof rest_a);
        std::memset(rest_b, 'T', sizeof rest_b);
        std::string trace_a, trace_b;
        sout::capture(&trace_a);
        const bool got_a = read_record(a, ra, 1, rest_a);
        sout::capture(&trace_b);
        const bool got_b = read_one_by_one(b, rb, rest_b);
        sout::capture(nullptr);
        const bool same = std::memcmp(&ra, &rb, sizeof ra) == 0 &&
                          std::memcmp(rest_a, rest_b, sizeof rest_a) == 0 && got_a == got_b &&
                          a.eof() == b.eof() && a.fail() == b.fail() && trace_a == trace_b &&
                          a.peek() == b.peek();
        EXPECT_TRUE(same) << "section «" << std::string(ra.s_name, 10) << "» / «"
                          << std::string(rb.s_name, 10) << "», trace «" << trace_a << "» / «"
                          << trace_b << "», rest «" << rest_a << "» / «" << rest_b << "»";
        if (!same || !a.good()) return n;
    }
}

// Records with every kind of text the data files may hold, many to a buffer and across its
// boundaries; a text that stops the reading comes once in about faulty_in numbers.
std::string varied_records(unsigned seed, std::size_t bytes, int faulty_in) {
    std::mt19937 gen(seed);
    auto pick = [&gen](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
    };
    const std::string odd_name_bytes = " \t\r\0\x1B\v\xFF-1."s;
    const char* const floats[] = {
        "1.5",
        "1500.3",
        "12",
        "0",
        "-0",
        "+.5",
        "5.",
        "1e+2",
        "2.5E-3",
        "16777216",
        "16777217",
        "1677721.7",
        "0.1234567",
        "0.12345678",
        "12345678",
        "1234567.5",
        "0000001.25",
        "99999999999999999999.5",
        "00000000000000000012.5",
        "1e39",
        "1e-50",
        "7\r8",
        "-3.75",
        "0.00000000000000000000000000000000000000000000140129846432481707092372958"};
    const char* const counts[] = {"12",         "0",           "7",     "0x1F",  "0X1f",
                                  "010",        "08",          "-0x10", "40000", "+7",
                                  "4294967296", "99999999999", "12abc", "0x1g",  "1\r2"};
    const char* const faulty[] = {"1,5", ".", "-", "1e", "0x ", "x5", "3\x1A"};
    const char* const blanks[] = {" ", " ", " ", " ", "\t", "  ", "\v", "\f", "\r\n", "\n\n"};
    const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r\r\n"};
    std::string out;
    auto name_line = [&] {
        const std::size_t len = pick(6) == 0 ? pick(30) : 1 + pick(10);
        for (std::size_t i = 0; i < len; ++i)
            out += pick(10) == 0 ? odd_name_bytes[pick(odd_name_bytes.size())]
                                 : static_cast<char>(0x80 + pick(48));
        out += ends[pick(std::size(ends))];
    };
    auto number = [&](const auto& usual) {
        if (pick(static_cast<std::size_t>(faulty_in)) == 0)
            out += faulty[pick(std::size(faulty))];
        else
            out += pick(3) == 0 ? usual[pick(std::size(usual))] : usual[pick(3)];
    };
    while (out.size() < bytes) {
        name_line();
        name_line();
        out += pick(4) == 0 ? blanks[pick(std::size(blanks))] : "";
        number(floats);
        out += blanks[pick(std::size(blanks))];
        number(floats);
        out += blanks[pick(std::size(blanks))];
        number(counts);
        if (pick(3) == 0) out += " " + std::string(pick(120), pick(2) ? 'x' : ' ');
        out += ends[pick(std::size(ends))];
    }
    return out;
}

TEST(RecordReader, WholeRecordsAgreeWithTheReadsOneByOne) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Over several buffers with texts that all read, then with a stop now and then.
        EXPECT_GT(reads_agree(varied_records(seed, 300'000, 1'000'000'000)), 5000);
        for (unsigned part = 0; part < 20; ++part)
            reads_agree(varied_records(seed * 100 + part, 3'000, 40));
    }
    // Every case of the table above, now in a buffer with plenty after it.
    std::string tail;
    for (int i = 0; i < 40; ++i) tail += "Next\r\nTrainer\r\n2.5 300 7\r\n";
    for (const auto& c : record_cases) {
        SCOPED_TRACE(c.what);
        reads_agree(c.data + tail);
    }
}

// Small buffers put refills inside records all through the data, at every place in them, for
// the whole-record reads and for every kind of text: the same as the reads one by one.
TEST(RecordReader, SmallBuffersRefillInsideRecords) {
    struct restore {
        ~restore() { file_stream::set_buffer_size(file_stream::buf_size); }
    } later;
    for (const std::size_t size : {16u, 17u, 31u, 64u, 65u, 100u, 257u}) {
        SCOPED_TRACE("buffer of " + std::to_string(size) + " bytes");
        file_stream::set_buffer_size(size);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            EXPECT_GT(reads_agree(varied_records(seed, 20'000, 1'000'000'000)), 300);
            reads_agree(varied_records(seed + 10, 3'000, 40));
        }
    }
}

// One record laid across the end of the buffer the stream reads at a time, at every place.
TEST(RecordReader, RecordAcrossTheBufferEnd) {
    const std::string record = "  Chess\r\nIvanov-Petrov\r\n1.5 1500.3 0x1F rest\r\n";
    for (std::size_t before = 0; before <= record.size(); ++before) {
        SCOPED_TRACE("bytes of the record in the first buffer: " + std::to_string(before));
        const std::size_t first = file_stream::buf_size - before;
        const std::string head = "A\r\nB\r\n1 2 3";
        std::string data = head + std::string(first - head.size() - 2, 'x') + "\r\n";
        ASSERT_EQ(data.size(), first);
        data += record;
        const after_read a = read_records(data, 2);
        EXPECT_STREQ(a.s.s_name, "Chess");
        EXPECT_STREQ(a.s.FN_trainer, "Ivanov-Pe");
        EXPECT_EQ(a.s.delay_tr, 1.5f);
        EXPECT_EQ(a.s.cost_ts, 1500.3f);
        EXPECT_EQ(a.s.sprtmen_q, 31);
        EXPECT_EQ(a.t, " rest");
        EXPECT_FALSE(a.eof);
        EXPECT_FALSE(a.fail);
    }
}

// The short float texts of the numbers lines, read in a full buffer, against the nearest
// float: integers up to 2^24 and past it, with up to 7 places.
TEST(FloatRead, ShortTextsInRecords) {
    std::mt19937 gen(866);
    std::vector<std::string> texts = {
        "16777216", "16777217", "16777215.5", "1677721.6", "0.0000001", "9999999", "0.9999999",
        "1677721.5", "8388608.5", "0.1", "3.4028235", "0000001.5", "-2.5", "+0.25", "16777216.0",
        "1.00000005",
        // Digits on both sides of the point, 8 and more in all.
        "1234.5678", "12345.6789", "00001.0001", "9.9999999", "1677721.6", "167772.16", ".1234567",
        "1234567.", ".5", "5.", "-.5", "-0.", "7.e5", "1.5e2", "00000000.5", "0.00000005"};
    std::uniform_int_distribution<std::uint32_t> mant(0, (1u << 24) + 1000);
    std::uniform_int_distribution<int> places(0, 7);
    constexpr std::uint32_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t m = mant(gen);
        const int p = places(gen);
        char t[32];
        if (p == 0)
            std::snprintf(t, sizeof t, "%u", m);
        else
            std::snprintf(t, sizeof t, "%u.%0*u", m / tens[p], p, m % tens[p]);
        texts.emplace_back(t);
    }
    std::string data;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
        data.append("A\r\nB\r\n")
            .append(texts[i])
            .append(" ")
            .append(texts[i + 1])
            .append(" 1\r\n");
    scratch_dir d;
    file_stream in;
    ASSERT_TRUE(in.open(d.write("crat.dat", data).c_str(), mode::read, false));
    stud r{};
    char rest[80];
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        ASSERT_TRUE(read_record(in, r, 0, rest)) << texts[i];
        ASSERT_EQ(r.delay_tr, nearest(texts[i])) << texts[i];
        ASSERT_EQ(r.cost_ts, nearest(texts[i + 1])) << texts[i + 1];
        ASSERT_EQ(std::signbit(r.delay_tr), texts[i][0] == '-') << texts[i];
    }
}

// Numbers lines near the usual shape, on which the reader's quick way for that shape must
// either read what the reads one by one read or leave the line to them: lengths at and past
// its limits, points, zeros, blanks, signs and what may follow the count.
TEST(RecordReader, UsualNumbersLinesAgreeWithTheReadsOneByOne) {
    const char* const lines[] = {"1.5 350 12\r\n",
                                 "1 2 3\r\n",
                                 "1 2 3\n",
                                 "1234.56 1234.56 1234567\r\n",
                                 "1234567 7654321 9999999\r\n",
                                 "12345678 1 2\r\n",
                                 "1 12345678 2\r\n",
                                 "1 2 12345678\r\n",
                                 "1234567. .1234567 1\r\n",
                                 ".5 .25 1\r\n",
                                 "1. 2. 3\r\n",
                                 "0 0 0\r\n",
                                 "00 00.0 1\r\n",
                                 "0.05 0.000001 65535\r\n",
                                 "9999999 9999999 99999\r\n",
                                 "1.5 2.5 0\r\n",
                                 "1.5 2.5 00\r\n",
                                 "1.5 2.5 012\r\n",
                                 "1.5 2.5 08\r\n",
                                 "1.2.3 4 5\r\n",
                                 "1 2.3.4 5\r\n",
                                 ". 2 3\r\n",
                                 "1 . 3\r\n",
                                 "1..2 3 4\r\n",
                                 "1.5 2.5 7.\r\n",
                                 "1.5 2.5 .7\r\n",
                                 "1.5 2.5 7 \r\n",
                                 "1.5  2.5 7\r\n",
                                 "1.5 2.5  7\r\n",
                                 " 1.5 2.5 7\r\n",
                                 "1.5\t2.5 7\r\n",
                                 "1.5 2.5\t7\r\n",
                                 "1.5 2.5 7 8\r\n",
                                 "1.5 2.5\r\n3\r\n",
                                 "1.5\r\n2.5 3\r\n",
                                 "1.5 2.5 7\r\r\n",
                                 "1.5 2.5 7\rx\r\n",
                                 "1.5 2.5 7\x1A\r\n",
                                 "1.5 2.5 7e\r\n",
                                 "1.5e 2 3\r\n",
                                 "1.5 2e1 3\r\n",
                                 "1.5 2.5 7x\r\n",
                                 "+1 2 3\r\n",
                                 "-1 2 3\r\n",
                                 "1 -2 3\r\n",
                                 "1 2 -3\r\n",
                                 "1 2 +3\r\n",
                                 "1 2 0x1F\r\n",
                                 "1,5 2 3\r\n",
                                 "1.5 2.5 \r\n",
                                 "1.5 2.5 \n",
                                 "1.5 2 7.\r\n",
                                 "1 2 .7\r\n",
                                 "1 2 3 45\r\n",
                                 "1.5 2.5 77777777777777777777777777777\r\n",
                                 "1.5 2.5 7777777777777777777777777\r\n"};
    std::string tail;
    for (int i = 0; i < 4; ++i) tail += "Next\r\nTrainer\r\n2.5 300 7\r\n";
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        reads_agree("Chess\r\nIvanov\r\n" + std::string(line) + tail);
        // With a NUL in the line, which a C text of the table cannot hold.
        std::string with_nul = "Chess\r\nIvanov\r\n" + std::string(line) + tail;
        with_nul[with_nul.find('\n', 16) - 1] = '\0';
        reads_agree(with_nul);
    }
}

}  // namespace

namespace {

// What one way of reading two records from a data file gave.
struct two_records {
    stud r[2]{};
    char rest[2][80]{};
    bool complete[2]{};
    bool good = false, eof = false, failed = false;
    int next = 0;  // the character after them, -1 at the end
};

two_records read_two(const std::string& file, bool whole_records) {
    two_records t;
    file_stream in;
    if (!in.open(file.c_str(), mode::read, false)) return t;
    in.peek();  // as the transfer loop does: the buffer filled before the first record
    for (int i = 0; i < 2; ++i)
        t.complete[i] = whole_records ? read_record(in, t.r[i], 0, t.rest[i])
                                      : read_record_by_rule(in, t.r[i], 0, t.rest[i]);
    t.good = in.good();
    t.eof = in.eof();
    t.failed = in.fail();
    t.next = in.peek();
    return t;
}

std::string shown_bytes(const std::string& s) {
    std::string out;
    char b[8];
    for (const unsigned char c : s) {
        std::snprintf(b, sizeof b, c >= ' ' && c < 0x7f ? "%c" : "\\x%02x", c);
        out += b;
    }
    return out;
}

}  // namespace

// Every byte value at every place of a record's name line and numbers line: the reader's
// whole-record way (the record taken from the buffer at once) gives what the general rule
// gives, in the names, the numbers' bits, the rest of the line, whether the record was whole,
// the stream's flags and where it stands, for that record and the next.
TEST(RecordReader, EveryByteAtEveryPlaceReadsAsTheGeneralRule) {
    const std::string name_line = "Бокс\r\n"_cp, trainer_line = "Иванов\r\n"_cp;
    const std::string numbers_line = "1.5 300 12\r\n";
    // The whole-record way takes a record only where the buffer holds well past it: more
    // records follow.
    std::string next;
    for (int i = 0; i < 4; ++i) next += "Лыжи\r\nСмирнов\r\n2 150.25 9\r\n"_cp;
    struct line_case {
        const char* name;
        std::size_t from, size;  // the line's place in the record
    };
    const line_case lines[] = {
        {"the section's name line", 0, name_line.size()},
        {"the numbers line", name_line.size() + trainer_line.size(), numbers_line.size()},
    };
    const std::string record = name_line + trainer_line + numbers_line;
    scratch_dir d;
    for (const auto& l : lines) {
        for (std::size_t at = l.from; at < l.from + l.size; ++at) {
            for (int v = 0; v < 256; ++v) {
                std::string data = record + next;
                data[at] = static_cast<char>(v);
                const std::string file = d.write("crat.dat", data);
                const two_records whole = read_two(file, true), general = read_two(file, false);
                const auto where = [&] {
                    return std::string(l.name) + ", byte " + std::to_string(v) + " at " +
                           std::to_string(at) + ": " + shown_bytes(data);
                };
                for (int i = 0; i < 2; ++i) {
                    EXPECT_STREQ(whole.r[i].s_name, general.r[i].s_name) << where();
                    EXPECT_STREQ(whole.r[i].FN_trainer, general.r[i].FN_trainer) << where();
                    const stud &a = whole.r[i], &b = general.r[i];
                    EXPECT_EQ(std::memcmp(&a.delay_tr, &b.delay_tr, sizeof a.delay_tr), 0)
                        << where();
                    EXPECT_EQ(std::memcmp(&a.cost_ts, &b.cost_ts, sizeof a.cost_ts), 0) << where();
                    EXPECT_EQ(a.sprtmen_q, b.sprtmen_q) << where();
                    EXPECT_STREQ(whole.rest[i], general.rest[i]) << where();
                    EXPECT_EQ(whole.complete[i], general.complete[i]) << where();
                }
                EXPECT_EQ(whole.good, general.good) << where();
                EXPECT_EQ(whole.eof, general.eof) << where();
                EXPECT_EQ(whole.failed, general.failed) << where();
                EXPECT_EQ(whole.next, general.next) << where();
                if (::testing::Test::HasFailure()) return;  // one case tells the fault
            }
        }
    }
}
