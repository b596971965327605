// A stream whose file fails under it: a read that fails is no end of the data, and a
// repositioning that fails lets nothing be written at the wrong place. The failures are made
// by putting another descriptor in the place of the stream's own: a write-only one (reads
// fail), a pipe (repositioning fails).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sectreg/stream.h"
#include "support/scratch.h"

namespace {

using mode = file_stream::mode;
using testing_support::read_file;
using testing_support::scratch_dir;

// The descriptor the next open gets (the lowest free one).
int next_fd() {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

int heard = 0;
void count_read_error(const file_stream&) { ++heard; }

// Puts fd in the place of the descriptor `at` and closes fd.
void replace(int at, int fd) {
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, at), at);
    ::close(fd);
}

}  // namespace

TEST(FileStreamFaults, FailedReadIsNoEndOfTheDataAndTheHandlerHears) {
    scratch_dir d;
    const std::string f = d.write("crat.dat", "abc");
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        heard = 0;
        file_stream::on_read_error(count_read_error);
        file_stream s;
        const int at = next_fd();
        ASSERT_TRUE(s.open(f.c_str(), mode::read, binary));
        replace(at, ::open(d.file("other").c_str(), O_WRONLY | O_CREAT, 0600));

        EXPECT_EQ(s.peek(), -1);
        EXPECT_TRUE(s.read_failed());
        EXPECT_TRUE(s.fail());
        EXPECT_FALSE(s.eof()) << "a failed read is not the end of the file";
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(s.binary(), binary);

        s.close();
        file_stream::on_read_error(nullptr);
        ASSERT_TRUE(s.open(f.c_str(), mode::read, binary));
        EXPECT_FALSE(s.read_failed()) << "opening clears the mark";
        EXPECT_EQ(s.get(), 'a');
        EXPECT_EQ(heard, 1) << "no read error, no call";
    }
}

// The end of the data is not a read error.
TEST(FileStreamFaults, EndOfTheFileCallsNoHandler) {
    scratch_dir d;
    heard = 0;
    file_stream::on_read_error(count_read_error);
    file_stream s;
    ASSERT_TRUE(s.open(d.write("a", "x").c_str(), mode::read, true));
    char buf[4];
    EXPECT_EQ(s.read(buf, sizeof buf), 1u);
    EXPECT_TRUE(s.eof());
    EXPECT_FALSE(s.read_failed());
    EXPECT_EQ(heard, 0);
    file_stream::on_read_error(nullptr);
}

// After a repositioning that failed, the record would land at the wrong place: nothing is
// written, and the closing says the writes failed. A stream open for reading only just fails.
TEST(FileStreamFaults, FailedRepositioningRefusesLaterWrites) {
    const struct {
        const char* name;
        void (*move)(file_stream&);
    } moves[] = {
        {"seek_cur", [](file_stream& s) { s.seek_cur(-3); }},
        {"seek_begin", [](file_stream& s) { s.seek_begin(3); }},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        scratch_dir d;
        const std::string f = d.write("binary.bin", "abcdef");
        file_stream s;
        const int at = next_fd();
        ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
        char buf[3];
        ASSERT_EQ(s.read(buf, 3), 3u);
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        replace(at, p[1]);  // a pipe cannot be repositioned
        m.move(s);
        EXPECT_TRUE(s.fail());
        EXPECT_TRUE(s.write_failed());
        s.write("XYZ", 3);
        EXPECT_FALSE(s.close());
        char got[8];
        EXPECT_EQ(::read(p[0], got, sizeof got), 0) << "nothing reached the file";
        ::close(p[0]);
    }

    scratch_dir d;
    file_stream r;
    ASSERT_TRUE(r.open(d.write("binary.bin", "abc").c_str(), mode::read, true));
    r.seek_begin(-1);
    EXPECT_TRUE(r.fail());
    EXPECT_FALSE(r.write_failed()) << "a reading stream writes nothing anyway";
    EXPECT_TRUE(r.close());
}

// Writing after reading gives the read-ahead back first; if that fails, the write is refused.
TEST(FileStreamFaults, ReadAheadThatCannotBeGivenBackRefusesTheWrite) {
    scratch_dir d;
    const std::string f = d.write("binary.bin", "abcdef");
    file_stream s;
    const int at = next_fd();
    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
    ASSERT_EQ(s.get(), 'a');  // the buffer now holds the rest of the file
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    replace(at, p[1]);
    s.write("Z", 1);
    EXPECT_TRUE(s.write_failed());
    EXPECT_FALSE(s.close());
    ::close(p[0]);
}

// Room to format in place is refused the same way, and so is everything after it.
TEST(FileStreamFaults, ReadAheadThatCannotBeGivenBackRefusesTheReservedRoom) {
    scratch_dir d;
    const std::string f = d.write("binary.bin", "abcdef");
    file_stream s;
    const int at = next_fd();
    ASSERT_TRUE(s.open(f.c_str(), mode::update, true));
    ASSERT_EQ(s.get(), 'a');
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    replace(at, p[1]);
    EXPECT_EQ(s.reserve(1), nullptr);
    EXPECT_TRUE(s.write_failed());
    EXPECT_EQ(s.reserve(1), nullptr);
    s.write("Z", 1);
    EXPECT_FALSE(s.close());
    char got[8];
    EXPECT_EQ(::read(p[0], got, sizeof got), 0) << "nothing reached the file";
    ::close(p[0]);
}

// A write that fails between two buffers: the file keeps the buffers written before it, the
// failure is told at once, at the next flush and at the closing, and nothing is written after
// it. The descriptor is made read-only between two buffers.
TEST(FileStreamFaults, FailureBetweenBuffersIsToldAndEndsTheWrites) {
    constexpr std::size_t b = file_stream::buf_size;
    scratch_dir d;
    const std::string f = d.file("l7_out.txt");
    const int at = next_fd();
    file_stream s;
    ASSERT_TRUE(s.open(f.c_str(), mode::write, false));
    std::string lines;
    for (std::size_t i = 0; lines.size() < 2 * b + b / 2; ++i)
        lines += std::string(i % 70, static_cast<char>('a' + i % 26)) + "\n";
    s.write(lines.data(), lines.size());
    ASSERT_FALSE(s.write_failed());
    replace(at, ::open(d.write("other", "").c_str(), O_RDONLY));  // writes fail from now on
    s.write(lines.data(), lines.size());
    EXPECT_TRUE(s.write_failed());
    EXPECT_FALSE(s.flush());
    EXPECT_TRUE(s.write_failed());
    EXPECT_TRUE(s.fail());
    s.write("more\n", 5);
    EXPECT_FALSE(s.close());
    EXPECT_EQ(read_file(d.file("other")), "");
    const std::string file = read_file(f);
    EXPECT_EQ(file.size(), 2 * b) << "the buffers written before the failure";
    std::string stored;
    for (const char c : lines) stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(stored.starts_with(file));
}
