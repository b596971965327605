// The standard output redirected to a file or a pipe: exact bytes, CR LF line ends, two
// buffers, and the writes a pipe gets.
#include "platform/stdout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/stdfds.h"
#include "support/scratch.h"

namespace {

using testing_support::scratch_dir;

// A regular file gathers what is written out; a pipe gets every buffer as it is written out.
enum class target { file, pipe };
const char* name_of(target t) { return t == target::file ? "file" : "pipe"; }

struct output {
    std::string bytes;
    std::vector<std::size_t> writes;  // the size of every write call, for a pipe
};

// Runs body in a child whose standard output and standard error are both t (the file "out",
// or a pipe in packet mode, where every write call comes out as one read), without a
// terminal and with the standard input at its end.
template <class Body>
output output_of(const scratch_dir& dir, target t, Body body) {
    int p[2] = {-1, -1};
    if (t == target::pipe && ::pipe2(p, O_DIRECT) != 0) ADD_FAILURE() << "pipe2";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // the console then writes to the standard error
        const int fd = t == target::pipe
                           ? p[1]
                           : ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        body(dir);
        std::exit(0);
    }
    output o;
    if (t == target::pipe) {
        ::close(p[1]);
        char buf[65536];
        ssize_t n;
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) {
            o.writes.push_back(static_cast<std::size_t>(n));
            o.bytes.append(buf, static_cast<std::size_t>(n));
        }
        ::close(p[0]);
    }
    int st;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    if (t == target::file) o.bytes = dir.read("out");
    return o;
}

// The bytes of the standard output in the file at this moment.
std::string in_file() { return std::to_string(::lseek(1, 0, SEEK_CUR)); }

using sizes = std::vector<std::size_t>;

std::string lines(int n, const std::string& line) {
    std::string s;
    while (n-- > 0) s += line;
    return s;
}

TEST(Stdout, FullBufferGoesOutAndAtTheEndTraceComesFirst) {
    std::string formatted;
    for (int i = 0; i < 200; ++i) formatted += "A\r\n";
    for (const target t : {target::file, target::pipe}) {
        SCOPED_TRACE(name_of(t));
        scratch_dir dir;
        const output got = output_of(dir, t, [](const scratch_dir& d) {
            for (int i = 0; i < 200; ++i) sout::formatted("A\n");  // 600 bytes once stored
            sout::trace("t\n");
            d.write("seen", in_file());
        });
        EXPECT_EQ(got.bytes, formatted.substr(0, 512) + "t\r\n" + formatted.substr(512));
        // To a pipe the full buffer went at once; a file gets it all at the end.
        if (t == target::pipe) {
            EXPECT_EQ(got.writes, (sizes{512, 3, 88}));
        }
        if (t == target::file) {
            EXPECT_EQ(dir.read("seen"), "0");
        }
    }
}

// A buffer goes out the moment it is full, even between the CR and the LF of a line end,
// and a long piece goes out in as many full buffers as it fills.
TEST(Stdout, BuffersGoOutWhenFullWhereverTheyEnd) {
    const std::string first = std::string(511, 'a') + "\nb";
    std::string second, second_stored;
    for (int i = 0; i < 300; ++i) second += "cd\n", second_stored += "cd\r\n";
    for (const target t : {target::file, target::pipe}) {
        SCOPED_TRACE(name_of(t));
        scratch_dir dir;
        const output got = output_of(dir, t, [&](const scratch_dir&) {
            sout::formatted(first);
            sout::formatted(second);
        });
        EXPECT_EQ(got.bytes, std::string(511, 'a') + "\r\nb" + second_stored);
        // 511 bytes and the CR; then two bytes left of the first piece and 1200 stored.
        if (t == target::pipe) {
            EXPECT_EQ(got.writes, (sizes{512, 512, 512, 178}));
        }
    }
}

TEST(Stdout, BytesAreKeptExactlyAndFlushWritesOneChannel) {
    for (const target t : {target::file, target::pipe}) {
        SCOPED_TRACE(name_of(t));
        scratch_dir dir;
        const output got = output_of(dir, t, [](const scratch_dir&) {
            sout::trace("trace\n");
            std::ostream& out = sout::stream(sout::channel::formatted);
            out << "N = " << 42 << '\n' << std::flush;  // out before the trace line
            sout::formatted(std::string("\x1b\x80\xFF\r\t\x1a\0", 7));
            sout::trace("\r");
        });
        EXPECT_EQ(got.bytes, std::string("N = 42\r\ntrace\r\n\r\x1b\x80\xFF\r\t\x1a\0", 23));
        if (t == target::pipe) {
            EXPECT_EQ(got.writes, (sizes{8, 8, 7}));
        }
    }
}

// With the standard error in the same file, the console's text lands between exactly the
// buffers written out before it and those after, as it does in a pipe; a key wait finds in
// the file everything written out before it, and only that.
TEST(Stdout, ConsoleTextAndKeyWaitSeeWhatWasWrittenOutBefore) {
    std::string formatted;
    for (int i = 0; i < 200; ++i) formatted += "A\r\n";
    const std::string expected =
        formatted.substr(0, 512) + "box\n" + "t\r\nB\r\n" + "t\r\n" + formatted.substr(512);
    for (const target t : {target::file, target::pipe}) {
        SCOPED_TRACE(name_of(t));
        scratch_dir dir;
        const output got = output_of(dir, t, [](const scratch_dir& d) {
            for (int i = 0; i < 200; ++i) sout::formatted("A\n");
            sout::trace("t\n");
            console::write("box\n");
            sout::trace("B\n");
            sout::flush(sout::channel::trace);
            sout::trace("t\n");
            keys::read_key();  // the standard input is at its end: returns at once
            if (::lseek(1, 0, SEEK_CUR) >= 0) d.write("seen", in_file());
        });
        EXPECT_EQ(got.bytes, expected);
        if (t == target::pipe) {
            EXPECT_EQ(got.writes, (sizes{512, 4, 6, 3, 88}));
        }
        if (t == target::file) {
            EXPECT_EQ(dir.read("seen"), std::to_string(512 + 4 + 6));
        }
    }
}

// Far more than any buffer holds: the same bytes as through a pipe, and the file is written
// as it goes, never holding back everything.
TEST(Stdout, LongOutputIsTheSameAsThroughAPipeAndGoesOutOnTheWay) {
    const auto body = [](const scratch_dir& d) {
        for (int i = 0; i < 100000; ++i) {
            sout::formatted("line " + std::to_string(i) + "\n");
            if (i % 7 == 0) sout::trace("trimmed " + std::to_string(i) + "\n");
            if (i % 1000 == 999) sout::flush(sout::channel::formatted);
        }
        if (::lseek(1, 0, SEEK_CUR) >= 0) d.write("seen", in_file());
    };
    scratch_dir file_dir, pipe_dir;
    const output file = output_of(file_dir, target::file, body);
    const output pipe = output_of(pipe_dir, target::pipe, body);
    EXPECT_GT(file.bytes.size(), 1000000U);
    EXPECT_EQ(file.bytes, pipe.bytes);
    for (std::size_t i = 0; i < pipe.writes.size(); ++i)
        ASSERT_LE(pipe.writes[i], 512U) << "write " << i;
    const std::size_t seen = std::stoul(file_dir.read("seen"));
    EXPECT_GT(seen, 0U);
    EXPECT_LT(seen, file.bytes.size() - 512);
}

// The program opening the standard output's own file (`>l7_out.txt`) finds in it everything
// written out before, and from then on each buffer reaches it as it is written out; opening
// any other file changes nothing.
TEST(Stdout, OpeningTheStandardOutputsOwnFileWritesEachBufferAtOnce) {
    struct opening_case {
        const char* name;
        const char* opened;    // the file the program opens
        bool before_writing;   // opened before the first byte of output (as the report is)
        const char* expected;  // bytes in the file after the As and after the Bs
    };
    const opening_case cases[] = {
        {"its own file", "out", false, "512 1024"},
        {"its own file before any output", "out", true, "512 1024"},
        {"another file", "other", false, "0 0"},
        {"a file not there", "missing", false, "0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        dir.write("other", "x");
        const output got = output_of(dir, target::file, [&c](const scratch_dir& d) {
            if (c.before_writing) sout::opening(d.file(c.opened).c_str());
            for (int i = 0; i < 200; ++i) sout::formatted("A\n");
            if (!c.before_writing) sout::opening(d.file(c.opened).c_str());
            std::string seen = in_file();
            for (int i = 0; i < 200; ++i) sout::formatted("B\n");
            d.write("seen", seen + " " + in_file());
        });
        EXPECT_EQ(dir.read("seen"), c.expected);
        EXPECT_EQ(got.bytes, lines(200, "A\r\n") + lines(200, "B\r\n"));
    }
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
