// The standard output redirected to a file: exact bytes, CR LF line ends, two buffers.
#include "platform/stdout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/stdfds.h"
#include "support/scratch.h"

namespace {

using testing_support::scratch_dir;

// Runs body in a child whose standard output is the file "out", then returns that file.
template <class Body>
std::string output_of(const scratch_dir& dir, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        body(dir);
        std::exit(0);
    }
    int st;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    return dir.read("out");
}

TEST(Stdout, FullBufferGoesOutAndAtTheEndTraceComesFirst) {
    scratch_dir dir;
    const std::string got = output_of(dir, [](const scratch_dir& d) {
        for (int i = 0; i < 200; ++i) sout::formatted("A\n");  // 600 bytes once stored
        sout::trace("t\n");
        // Only the first 512 stored bytes are out yet.
        d.write("seen", std::to_string(::lseek(1, 0, SEEK_CUR)));
    });
    std::string formatted;
    for (int i = 0; i < 200; ++i) formatted += "A\r\n";
    EXPECT_EQ(dir.read("seen"), "512");
    EXPECT_EQ(got, formatted.substr(0, 512) + "t\r\n" + formatted.substr(512));
}

// A buffer goes out the moment it is full, even between the CR and the LF of a line end,
// and a long piece goes out in as many full buffers as it fills.
TEST(Stdout, BuffersGoOutWhenFullWhereverTheyEnd) {
    scratch_dir dir;
    const std::string first = std::string(511, 'a') + "\nb";
    std::string second;
    for (int i = 0; i < 300; ++i) second += "cd\n";
    const std::string got = output_of(dir, [&](const scratch_dir& d) {
        sout::formatted(first);
        d.write("after first", std::to_string(::lseek(1, 0, SEEK_CUR)));
        sout::formatted(second);
        d.write("after second", std::to_string(::lseek(1, 0, SEEK_CUR)));
    });
    std::string second_stored;
    for (int i = 0; i < 300; ++i) second_stored += "cd\r\n";
    EXPECT_EQ(dir.read("after first"), "512") << "511 bytes and the CR";
    // Two bytes were left of the first piece: 1202 stored, two more full buffers out.
    EXPECT_EQ(dir.read("after second"),
              std::to_string(512 + (2 + second_stored.size()) / 512 * 512));
    EXPECT_EQ(got, std::string(511, 'a') + "\r\nb" + second_stored);
}

TEST(Stdout, BytesAreKeptExactlyAndFlushWritesOneChannel) {
    scratch_dir dir;
    const std::string got = output_of(dir, [](const scratch_dir&) {
        sout::trace("trace\n");
        std::ostream& out = sout::stream(sout::channel::formatted);
        out << "N = " << 42 << '\n' << std::flush;  // out before the trace line
        sout::formatted(std::string("\x1b\x80\xFF\r\t\x1a\0", 7));
        sout::trace("\r");
    });
    EXPECT_EQ(got, std::string("N = 42\r\ntrace\r\n\r\x1b\x80\xFF\r\t\x1a\0", 23));
}

TEST(Stdout, CaptureTakesRawBytes) {
    std::string captured;
    sout::capture(&captured);
    sout::trace("a\n");
    sout::stream(sout::channel::formatted) << "b" << 7 << '\n';
    sout::capture(nullptr);
    EXPECT_EQ(captured, "a\nb7\n");
}

TEST(StandardFds, ClosedOnesAreTakenByNullSoFilesOpenAbove) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        ::close(2);
        platform::open_standard_fds();
        struct stat null_st, st0, st2;
        ::stat("/dev/null", &null_st);
        const bool null_on_0 = ::fstat(0, &st0) == 0 && st0.st_rdev == null_st.st_rdev;
        const bool null_on_2 = ::fstat(2, &st2) == 0 && st2.st_rdev == null_st.st_rdev;
        const int next = ::open("/dev/null", O_RDONLY);
        std::_Exit(null_on_0 && null_on_2 && next > 2 ? 0 : 1);
    }
    int st;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

}  // namespace
