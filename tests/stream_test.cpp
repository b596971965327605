#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sectreg/record.h"
#include "support/scratch.h"

namespace {

using mode = file_stream::mode;
using testing_support::read_file;
using testing_support::scratch_dir;

std::string drain(file_stream& s) {
    std::string out;
    for (int c; (c = s.get()) >= 0;) out += static_cast<char>(c);
    return out;
}

TEST(FileStream, OpenAndCloseRules) {
    scratch_dir d;
    const std::string f = d.write("a.txt", "xy");
    file_stream s;
    EXPECT_FALSE(s.open(d.file("missing").c_str(), mode::read, false));
    EXPECT_TRUE(s.fail());
    EXPECT_FALSE(s.is_open());

    ASSERT_TRUE(s.open(f.c_str(), mode::read, false));  // success clears the failure
    EXPECT_TRUE(s.good());
    EXPECT_FALSE(s.open(f.c_str(), mode::read, false));  // already open
    EXPECT_TRUE(s.fail());
    EXPECT_TRUE(s.is_open());

    EXPECT_TRUE(s.close());
    EXPECT_TRUE(s.good());
    EXPECT_FALSE(s.is_open());
    EXPECT_FALSE(s.open(d.path().c_str(), mode::read, true)) << "a folder is no file";
}

TEST(FileStream, LookAheadSetsNoFlagAndEndSetsNone) {
    scratch_dir d;
    file_stream s;
    ASSERT_TRUE(s.open(d.write("a", "a").c_str(), mode::read, false));
    EXPECT_EQ(s.peek(), 'a');
    EXPECT_EQ(s.get(), 'a');
    EXPECT_EQ(s.peek(), -1);
    EXPECT_EQ(s.get(), -1);
    EXPECT_TRUE(s.good()) << "only the reads built on get set flags";
}

// Text mode drops every CR and ends the data at Ctrl-Z; binary mode passes both.
TEST(FileStream, TextAndBinaryDelivery) {
    const struct {
        std::string bytes;
        bool binary;
        std::string delivered;
    } cases[] = {
        {"a\r\nb\rc\n", false, "a\nbc\n"},
        {"ab\x1A"
         "cd\n",
         false, "ab"},
        {"\x1A", false, ""},
        {"\r\r\r", false, ""},
        {std::string("a\r\n\x1A\0\xFF", 6), true, std::string("a\r\n\x1A\0\xFF", 6)},
        {"\xFF\x80 x", false, "\xFF\x80 x"},
    };
    scratch_dir d;
    for (const auto& c : cases) {
        file_stream s;
        ASSERT_TRUE(s.open(d.write("t", c.bytes).c_str(), mode::read, c.binary));
        EXPECT_EQ(drain(s), c.delivered);
        EXPECT_EQ(s.peek(), -1) << "nothing after the end is ever delivered";
    }
}

TEST(FileStream, LongTextFileAcrossBuffers) {
    std::string bytes, want;
    for (int i = 0; i < 3000; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
        want += "line " + std::to_string(i) + "\n";
    }
    scratch_dir d;
    file_stream s;
    ASSERT_TRUE(s.open(d.write("t", bytes).c_str(), mode::read, false));
    EXPECT_EQ(drain(s), want);
}

TEST(FileStream, ReadOnAStreamNotGoodConsumesNothing) {
    scratch_dir d;
    const std::string f = d.write("r", "abcdef");
    file_stream s;
    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
    char b[2];
    ASSERT_EQ(s.read(b, 2), 2u);
    s.set_eof();
    EXPECT_EQ(s.peek(), -1);
    EXPECT_EQ(s.get(), -1);
    EXPECT_EQ(s.read(b, 2), 0u);
    EXPECT_TRUE(s.fail());
    s.write("X", 1);  // lands where the reads stopped
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "abXdef");
}

TEST(FileStream, ShortRecordReadFillsTheFrontAndFails) {
    scratch_dir d;
    std::string bytes(45, 'r');
    bytes.replace(30, 15, std::string(15, 's'));
    file_stream s;
    ASSERT_TRUE(s.open(d.write("b", bytes).c_str(), mode::read, true));
    char rec[30];
    EXPECT_EQ(s.read(rec, 30), 30u);
    EXPECT_TRUE(s.good());
    std::memset(rec, 'o', sizeof rec);
    EXPECT_EQ(s.read(rec, 30), 15u);
    EXPECT_TRUE(s.eof());
    EXPECT_TRUE(s.fail());
    EXPECT_EQ(std::string(rec, 30), std::string(15, 's') + std::string(15, 'o'));
}

// The four ways the register is opened.
TEST(FileStream, OpenModes) {
    scratch_dir d;
    const std::string f = d.file("m");
    file_stream s;

    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));  // created empty
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "");

    d.write("m", "old content");
    ASSERT_TRUE(s.open(f.c_str(), mode::write, true));  // truncated
    s.write("new", 3);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "new");

    ASSERT_TRUE(s.open(f.c_str(), mode::append, true));
    s.seek_begin(0);  // every write still goes to the end
    s.write("+1", 2);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "new+1");

    ASSERT_TRUE(s.open(d.file("fresh").c_str(), mode::append, true));  // created
    EXPECT_TRUE(s.close());

    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));  // kept, written in place
    s.write("N", 1);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "New+1");

    ASSERT_TRUE(s.open(f.c_str(), mode::write, false));  // text mode: LF as CR LF
    s.write("a\nb", 3);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "a\r\nb");
}

// The cost correction's pattern: read a record, step back one record from it, rewrite it,
// read on. The register is far larger than the stream's buffer, so the read-ahead must not
// shift the position.
TEST(FileStream, UpdateRewritesRecordsInPlace) {
    constexpr int n = 700;
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        char rec[30];
        std::snprintf(rec, sizeof rec, "%029d", i);
        bytes.append(rec, 29).push_back('.');
    }
    scratch_dir d;
    const std::string f = d.write("binary.bin", bytes);
    file_stream s;
    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
    char rec[30];
    int seen = 0;
    while (s.read(rec, 30) == 30) {
        ASSERT_EQ(std::string(rec, 30), bytes.substr(30 * seen, 30)) << "record " << seen;
        if (seen % 3 == 0) {
            rec[29] = '!';
            s.seek_cur(-30);
            s.write(rec, 30);
        }
        ++seen;
    }
    EXPECT_EQ(seen, n);
    EXPECT_TRUE(s.eof() && s.fail());
    EXPECT_TRUE(s.close());
    for (int i = 0; i < n; i += 3) bytes[30 * i + 29] = '!';
    EXPECT_EQ(read_file(f), bytes);
}

TEST(FileStream, SeekBeforeTheStartFails) {
    scratch_dir d;
    file_stream s;
    ASSERT_TRUE(s.open(d.write("s", "abc").c_str(), mode::read, true));
    EXPECT_EQ(s.get(), 'a');
    s.seek_cur(-2);
    EXPECT_TRUE(s.fail());
    EXPECT_TRUE(s.close());
    ASSERT_TRUE(s.open(d.file("s").c_str(), mode::read, true));
    EXPECT_EQ(s.get(), 'a');
    s.seek_cur(1);
    EXPECT_EQ(s.get(), 'c');
}

TEST(FileStream, WriteFailureIsReportedUntilTheNextOpen) {
    file_stream s;
    ASSERT_TRUE(s.open("/dev/full", mode::write, false));
    s.write("0123456789", 10);
    EXPECT_FALSE(s.flush());
    EXPECT_TRUE(s.write_failed());
    EXPECT_TRUE(s.fail());
    EXPECT_FALSE(s.close());
    EXPECT_TRUE(s.write_failed());

    ASSERT_TRUE(s.open("/dev/full", mode::write, false));
    s.write("x", 1);
    EXPECT_FALSE(s.close()) << "the closing's own flush fails too";

    scratch_dir d;
    ASSERT_TRUE(s.open(d.file("ok").c_str(), mode::write, true));
    EXPECT_FALSE(s.write_failed());
    EXPECT_TRUE(s.close());
}

// Reads of every size over a file of several buffers: small ones from the buffer, large
// ones partly from it and the rest straight from the file; the last one is short.
TEST(FileStream, ReadsOfEverySizeGiveTheBytesInOrder) {
    constexpr std::size_t b = file_stream::buf_size;
    std::string bytes(4 * b + 12'345, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    scratch_dir d;
    const std::string f = d.write("binary.bin", bytes);
    file_stream s;
    ASSERT_TRUE(s.open(f.c_str(), mode::read, true));
    std::string got;
    for (const std::size_t n :
         {std::size_t{10}, b + 100, std::size_t{30}, b, std::size_t{1}, b + 7}) {
        std::string piece(n, '?');
        ASSERT_EQ(s.read(piece.data(), n), n);
        got += piece;
    }
    EXPECT_TRUE(s.good());
    std::string last(2 * b, '?');
    const std::size_t left = bytes.size() - got.size();
    EXPECT_EQ(s.read(last.data(), last.size()), left);
    EXPECT_TRUE(s.eof() && s.fail());
    got += last.substr(0, left);
    EXPECT_EQ(got, bytes);
}

// A write after a large read lands right after what was read, however it was read.
TEST(FileStream, WriteAfterALargeReadLandsWhereTheReadStopped) {
    scratch_dir d;
    const std::string f = d.write("binary.bin", std::string(200'000, 'r'));
    file_stream s;
    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
    std::string piece(100'003, '?');
    ASSERT_EQ(s.read(piece.data(), 5), 5u);
    ASSERT_EQ(s.read(piece.data(), piece.size()), piece.size());
    s.write("W", 1);
    EXPECT_TRUE(s.close());
    std::string want(200'000, 'r');
    want[100'008] = 'W';
    EXPECT_EQ(read_file(f), want);
}

// Writes of every size, text and binary: LF stored as CR LF in text mode wherever the buffer
// ends, large binary writes straight to the file in their place among the small ones.
TEST(FileStream, WritesOfEverySizeKeepTheirOrder) {
    constexpr std::size_t b = file_stream::buf_size;
    std::string text, text_want;
    for (std::size_t i = 0; text.size() < 3 * b; ++i) {
        const std::string line(i % 13, static_cast<char>('a' + i % 26));
        text += line + "\n";
        text_want += line + "\r\n";
    }
    std::string lfs_want;
    for (std::size_t i = 0; i < b / 2 + 3; ++i) lfs_want += "\r\n";
    const struct {
        bool binary;
        std::vector<std::string> writes;
        std::string want;
    } cases[] = {
        {false, {text, "\n", "x", std::string(b / 2 + 3, '\n')}, text_want + "\r\nx" + lfs_want},
        {false, {std::string(b - 1, 'y'), "\n\n"}, std::string(b - 1, 'y') + "\r\n\r\n"},
        {true,
         {"ab", std::string(2 * b + 5, 'B'), "c\n", std::string(b, 'D'), "e",
          std::string(b - 1, 'F'), "gh"},
         "ab" + std::string(2 * b + 5, 'B') + "c\n" + std::string(b, 'D') + "e" +
             std::string(b - 1, 'F') + "gh"},
    };
    scratch_dir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binary ? "binary" : "text");
        file_stream s;
        ASSERT_TRUE(s.open(d.file("w").c_str(), mode::write, c.binary));
        for (const auto& w : c.writes) s.write(w.data(), w.size());
        EXPECT_FALSE(s.write_failed());
        EXPECT_TRUE(s.close());
        EXPECT_EQ(read_file(d.file("w")), c.want);
    }
}

// Bytes written as stored go in unchanged (a LF stays a LF) in their place among converted
// writes, in pieces smaller and larger than the buffer, across its end.
TEST(FileStream, StoredBytesKeepTheirPlaceAmongWrites) {
    constexpr std::size_t b = file_stream::buf_size;
    const struct {
        bool stored;
        std::string bytes;
    } pieces[] = {
        {false, "a\nb"},
        {true, "row\r\n"},
        {true, std::string(b / 4 - 1, 'S') + "\n"},
        {false, "\n"},
        {true, std::string(b / 4, 'T')},
        {true, "x\ny"},
        {true, std::string(2 * b + 1, 'U')},
        {false, std::string(b - 2, 'v') + "\n"},
        {true, std::string(b - 3, 'W')},
    };
    std::string want;
    scratch_dir d;
    file_stream s;
    ASSERT_TRUE(s.open(d.file("w").c_str(), mode::write, false));
    for (const auto& p : pieces) {
        if (p.stored) {
            s.write_stored(p.bytes.data(), p.bytes.size());
            want += p.bytes;
        } else {
            s.write(p.bytes.data(), p.bytes.size());
            for (const char c : p.bytes)
                want += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
    }
    EXPECT_TRUE(s.close());
    const std::string got = read_file(d.file("w"));
    EXPECT_TRUE(got == want) << "sizes " << got.size() << " and " << want.size();
}

// A text-mode buffer is written full, but one with a single byte left for a CR LF goes out one
// short, the CR LF starting the next. The file's size after the first buffer went out shows the
// piece.
TEST(FileStream, TextBuffersNeverSplitALineEnd) {
    constexpr std::size_t b = file_stream::buf_size;
    const struct {
        std::size_t before;  // bytes before the first CR LF
        std::size_t first;   // the first piece written
    } cases[] = {{b - 2, b}, {b - 1, b - 1}, {b, b}, {b + 1, b}};
    scratch_dir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string stored = std::string(c.before, 'a') + "\r\nz\r\nqqqqqqqqqq";
        const std::string text = std::string(c.before, 'a') + "\nz\nqqqqqqqqqq";
        file_stream s;
        ASSERT_TRUE(s.open(d.file("w").c_str(), mode::write, false));
        s.write(text.data(), text.size());
        EXPECT_EQ(read_file(d.file("w")).size(), c.first);
        EXPECT_TRUE(s.close());
        EXPECT_TRUE(read_file(d.file("w")) == stored);
    }
}

// Bytes formatted in place go in as they are, text mode included, among those of write();
// where they do not fit, the room is refused and nothing is written out for it: the caller's
// write() then fills and writes the buffer exactly as before.
TEST(FileStream, ReservedRoomAtTheBufferEnd) {
    constexpr std::size_t size = file_stream::buf_size;
    const struct {
        bool binary;
        std::size_t before;  // bytes written before the reserve
        std::size_t asked;
        bool given;
    } cases[] = {
        {false, 0, size, true},    {false, size - 70, 70, true}, {false, size - 69, 70, false},
        {true, size - 3, 3, true}, {true, size, 1, false},       {false, 0, size + 1, false},
    };
    scratch_dir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.asked);
        const std::string f = d.file("w");
        file_stream s;
        ASSERT_TRUE(s.open(f.c_str(), mode::write, c.binary));
        s.write(std::string(c.before, 'a').data(), c.before);
        char* room = s.reserve(c.asked);
        EXPECT_EQ(room != nullptr, c.given);
        EXPECT_EQ(read_file(f), "") << "a reserve writes nothing out";
        std::string want(c.before, 'a');
        if (room) {
            // Stored as given: the text-mode stream adds no CR to these.
            std::memset(room, 'r', c.asked);
            std::memcpy(room + c.asked - 3, "\r\n\n", 3);
            s.commit(c.asked);
            want += std::string(c.asked - 3, 'r') + "\r\n\n";
        }
        s.write("z\n", 2);
        want += c.binary ? "z\n" : "z\r\n";
        EXPECT_TRUE(s.close());
        EXPECT_EQ(read_file(f), want);
    }
}

// No room where nothing may be written: a stream not open for writing, closed, or after a
// failed write; the write() the caller falls back on keeps its rules there.
TEST(FileStream, NoReservedRoomWhereWritesAreRefused) {
    scratch_dir d;
    file_stream s;
    EXPECT_EQ(s.reserve(1), nullptr) << "never opened";
    ASSERT_TRUE(s.open(d.write("r", "abc").c_str(), mode::read, true));
    EXPECT_EQ(s.get(), 'a');
    EXPECT_EQ(s.reserve(1), nullptr) << "open for reading";
    EXPECT_EQ(s.get(), 'b') << "the read-ahead kept";
    EXPECT_TRUE(s.close());

    ASSERT_TRUE(s.open(d.file("w").c_str(), mode::write, false));
    EXPECT_TRUE(s.close());
    EXPECT_EQ(s.reserve(1), nullptr) << "closed";

    ASSERT_TRUE(s.open("/dev/full", mode::write, false));
    s.write("x", 1);
    EXPECT_FALSE(s.flush());
    EXPECT_EQ(s.reserve(1), nullptr) << "after a failed write";
    EXPECT_FALSE(s.close());
}

// In update mode the room lies where the reading stopped: the read-ahead is given back first.
TEST(FileStream, ReservedRoomAfterReadingLandsWhereTheReadStopped) {
    scratch_dir d;
    const std::string f = d.write("binary.bin", "abcdefgh");
    file_stream s;
    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
    char b[2];
    ASSERT_EQ(s.read(b, 2), 2u);
    char* room = s.reserve(3);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "XY", 2);
    s.commit(2);
    EXPECT_EQ(s.get(), 'e') << "reading goes on after the bytes put in place";
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_file(f), "abXYefgh");
}

// Records with extreme values survive the register byte for byte, little-endian on disk.
TEST(Register, RoundTripOfExtremeRecords) {
    stud recs[4]{};
    std::memcpy(recs[0].s_name, "Ninechars", 10);
    std::memcpy(recs[0].FN_trainer, "\xC8\xE2\xE0\xED\xEE\xE2\0zz",
                10);  // bytes after the NUL travel too
    recs[0].delay_tr = std::numeric_limits<float>::max();
    recs[0].cost_ts = -std::numeric_limits<float>::max();
    recs[0].sprtmen_q = -32768;
    recs[1].delay_tr = std::numeric_limits<float>::denorm_min();
    recs[1].cost_ts = -0.0f;
    recs[1].sprtmen_q = 32767;
    std::memcpy(recs[2].s_name, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10);
    recs[2].delay_tr = 1.5f;
    recs[2].cost_ts = 16777216.0f;
    recs[2].sprtmen_q = -1;
    recs[3].sprtmen_q = 1;

    scratch_dir d;
    const std::string f = d.file("binary.bin");
    ASSERT_TRUE(io.open(f.c_str(), mode::write, true));
    for (const stud& r : recs) {
        st = r;
        io.write(&st, static_cast<std::size_t>(z));
    }
    EXPECT_TRUE(io.close());

    const std::string bytes = read_file(f);
    ASSERT_EQ(bytes.size(), 4u * 30);
    EXPECT_EQ(bytes.substr(20, 10), std::string("\xFF\xFF\x7F\x7F\xFF\xFF\x7F\xFF\x00\x80", 10));
    EXPECT_EQ(bytes.substr(58, 2), std::string("\xFF\x7F", 2));

    ASSERT_TRUE(fin.open(f.c_str(), mode::read, true));
    for (const stud& r : recs) {
        st = stud{};
        ASSERT_EQ(fin.read(&st, static_cast<std::size_t>(z)), 30u);
        EXPECT_EQ(std::memcmp(&st, &r, sizeof r), 0);
    }
    fin.read(&st, static_cast<std::size_t>(z));
    EXPECT_TRUE(fin.eof() && fin.fail());
    EXPECT_TRUE(fin.close());
    EXPECT_TRUE(fin.good());
}

}  // namespace
