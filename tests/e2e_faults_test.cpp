// Runs in hostile surroundings, without a terminal: a standard output nobody reads, a
// file-size limit, signals the caller ignored, and a second run in the same folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "platform/cp866.h"
#include "sectreg/stream.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};
using fixtures::closing;
const std::string busy_box = "Папка занята другим запуском программы"_cp;

void copy_sample(const scratch_dir& d) {
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
}

std::string expected(const char* name) { return read_file(examples / "expected" / name); }

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const scratch_dir& d) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(d.path()))
        files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// A program started with the standard streams the test gives it (in, out; the standard error
// is a pipe read by the test), in a session of its own, with SIGPIPE and SIGXFSZ at their
// defaults whatever the test runner has, and set_up run in the child right before the start.
class started {
public:
    started(
        const std::string& dir, const std::vector<std::string>& argv, int in, int out,
        const std::function<void()>& set_up = [] {}) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setsid();
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err[1], 2);
            for (int fd = 3; fd < 256; ++fd) ::close(fd);
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGXFSZ, SIG_DFL);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            set_up();
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(err[1]);
        err_ = err[0];
    }
    ~started() {
        if (pid_ > 0) wait();
        if (err_ >= 0) ::close(err_);
    }
    started(const started&) = delete;
    started& operator=(const started&) = delete;

    // Reads the standard error until text has come, or it has ended; whether text came.
    bool err_reaches(const std::string& text) {
        char buf[4096];
        while (err_text_.find(text) == std::string::npos) {
            const ssize_t n = ::read(err_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            err_text_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The exit status (128 + the signal that ended it), with all of the standard error.
    int wait() {
        err_reaches(std::string(1, '\0') + "never");
        int ws = 0;
        while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    const std::string& err() const { return err_text_; }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string err_text_;
};

// Ends a process the test left running, whatever the test's outcome.
struct kill_guard {
    pid_t pid;
    ~kill_guard() {
        if (pid > 1) ::kill(pid, SIGKILL);
    }
};

struct fd_guard {
    int fd;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

int open_file(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

}  // namespace

// Nobody reads the standard output any more: both programs still run to their end, and the
// register program's files are whole.
TEST(HostileRun, StandardOutputIntoAClosedPipe) {
    struct program_case {
        const char* path;
        bool sample;
    };
    for (const program_case& c : {program_case{SECTREG_BIN, true}, {ITEMSHOW_BIN, false}}) {
        SCOPED_TRACE(c.path);
        scratch_dir d, io;
        if (c.sample) copy_sample(d);
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        ::close(p[0]);
        fd_guard out{p[1]};
        fd_guard in{open_file(io.write("in", c.sample ? "n" : "k"), O_RDONLY)};
        started s(d.path(), {c.path}, in.fd, out.fd);
        EXPECT_EQ(s.wait(), 0) << "not ended by SIGPIPE (141)";
        if (!c.sample) continue;
        EXPECT_NE(s.err().find(closing), std::string::npos) << s.err();
        EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt"));
        EXPECT_EQ(d.read("binary.bin"), expected("binary.bin"));
    }
}

// A file-size limit makes a write fail like a full disk: the stop of the file that met it,
// with the files as far as the limit let them be written, and no end by SIGXFSZ.
TEST(HostileRun, FileSizeLimitStopsTheRunLikeAFullDisk) {
    struct limit_case {
        rlim_t bytes;
        int status;
        std::string box;
        std::size_t report;  // bytes of the report written
        bool created;        // the register holds what the creation wrote, else nothing
    };
    const limit_case cases[] = {
        // Nothing can be written: the first write, the report's at the end of the creation's
        // table, stops the run at once, before the register is written.
        {0, 14, "Ошибка записи файла результатов"_cp, 0, false},
        // The report's buffer is written out first, and only its first 512 bytes fit.
        {512, 14, "Ошибка записи файла результатов"_cp, 512, true},
    };
    // The register as the creation leaves it: a run that stops at the append for want of
    // its data file.
    scratch_dir ref;
    fs::copy_file(examples / "crat.dat", ref.file("crat.dat"));
    ASSERT_EQ(run(ref.path(), {SECTREG_BIN}, "n").status, 3);
    const std::string created = ref.read("binary.bin");
    ASSERT_EQ(created.size(), 9u * 30);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        scratch_dir d, io;
        copy_sample(d);
        fd_guard in{open_file(io.write("in", "n"), O_RDONLY)};
        fd_guard out{open_file("/dev/null", O_WRONLY)};
        started s(d.path(), {SECTREG_BIN}, in.fd, out.fd, [&] {
            const rlimit lim{c.bytes, c.bytes};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        });
        EXPECT_EQ(s.wait(), c.status) << "SIGXFSZ ends it with 153";
        EXPECT_NE(s.err().find(c.box), std::string::npos) << s.err();
        EXPECT_EQ(s.err().find(closing), std::string::npos);
        EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt").substr(0, c.report));
        EXPECT_EQ(d.read("binary.bin"), c.created ? created : "");
    }
}

// The same in the middle of a report of many buffers: the report exactly as far as the limit let it
// go, whether the limit falls within a buffer or at its end, and the report's stop.
TEST(HostileRun, FileSizeLimitInTheMiddleOfALargeReport) {
    scratch_dir ref;
    workload::write_files(ref.path(),
                          workload::generate(workload::from_args(
                              {"shape=batch", "crat=20000", "add=20000", "trainer_queries=20",
                               "section_queries=20", "corrections=20", "seed=21"})));
    ASSERT_EQ(run(ref.path(), {SECTREG_BIN, "-nodebug"}, "n").status, 0);
    const std::string report = ref.read("l7_out.txt");
    const std::size_t buffer = file_stream::buf_size;
    for (const std::size_t limit : {3 * buffer + 777, 5 * buffer}) {
        SCOPED_TRACE(limit);
        ASSERT_GT(report.size(), limit + buffer);
        scratch_dir d, io;
        for (const char* f : {"crat.dat", "add.dat", "find01.dat", "find02.dat", "doedit.dat"})
            fs::copy_file(ref.file(f), d.file(f));
        fd_guard in{open_file(io.write("in", "n"), O_RDONLY)};
        fd_guard out{open_file("/dev/null", O_WRONLY)};
        started s(d.path(), {SECTREG_BIN, "-nodebug"}, in.fd, out.fd, [&] {
            const rlimit lim{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        });
        EXPECT_EQ(s.wait(), 14);
        EXPECT_NE(s.err().find("Ошибка записи файла результатов"_cp), std::string::npos);
        EXPECT_EQ(s.err().find(closing), std::string::npos);
        const std::string got = d.read("l7_out.txt");
        EXPECT_EQ(got.size(), limit);
        EXPECT_TRUE(got == report.substr(0, limit)) << "the report is not the sound one's start";
    }
}

// The editor gets SIGPIPE and SIGXFSZ as the program got them from its caller (though the
// program itself ignores them), and Ctrl-C and Ctrl-\ with their default actions.
TEST(HostileRun, EditorGetsTheSignalDispositionsOfTheCaller) {
    const int sigs[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
    for (const bool caller_ignores : {false, true}) {
        SCOPED_TRACE(caller_ignores ? "caller ignores SIGPIPE and SIGXFSZ" : "defaults");
        scratch_dir d, io;
        copy_sample(d);
        // grep inherits the editor's ignored signals: the mask of them, in hexadecimal.
        const std::string editor = io.write("ed", "#!/bin/sh\ngrep '^SigIgn:' /proc/self/status >" +
                                                      sh_quote(io.file("ign")) + "\n");
        ::chmod(editor.c_str(), 0755);
        fd_guard in{open_file(io.write("in", "y"), O_RDONLY)};
        fd_guard out{open_file("/dev/null", O_WRONLY)};
        started s(d.path(), {SECTREG_BIN}, in.fd, out.fd, [&] {
            ::setenv("VISUAL", editor.c_str(), 1);
            if (caller_ignores)
                for (const int sig : {SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_IGN);
        });
        EXPECT_EQ(s.wait(), 0);
        const std::string line = io.read("ign");
        ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
        const unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
        for (const int sig : sigs) {
            const bool expect_ignored = caller_ignores && (sig == SIGPIPE || sig == SIGXFSZ);
            EXPECT_EQ((ignored >> (sig - 1)) & 1, expect_ignored ? 1u : 0u) << sig;
        }
    }
}

// A second run in a folder whose run waits at its closing question stops before it touches
// anything; the first run then ends as usual.
TEST(HostileRun, SecondRunInTheFolderIsTurnedAway) {
    scratch_dir d, io;
    copy_sample(d);
    int keys[2];
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    fd_guard key_in{keys[0]}, key_out{keys[1]};
    fd_guard out{open_file(io.file("out1"), O_WRONLY | O_CREAT | O_TRUNC)};
    started first(d.path(), {SECTREG_BIN}, key_in.fd, out.fd);
    ASSERT_TRUE(first.err_reaches(closing)) << first.err();
    const auto before = snapshot(d);

    const auto second = run(d.path(), {SECTREG_BIN}, "n");
    EXPECT_EQ(second.status, 17);
    EXPECT_NE(second.err.find(busy_box), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find(closing), std::string::npos);
    EXPECT_EQ(second.out, "\r") << "only what every box writes there";
    EXPECT_EQ(snapshot(d), before) << "no file changed, none added";

    ASSERT_EQ(::write(key_out.fd, "n", 1), 1);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt"));
    EXPECT_EQ(d.read("binary.bin"), expected("binary.bin"));
    EXPECT_EQ(read_file(io.file("out1")), expected("stdout.txt"));
    EXPECT_EQ(run(d.path(), {SECTREG_BIN}, "n").status, 0) << "the folder is free again";
}

// The run keeps its folder while the editor is open, and the editor does not take the lock
// with it: a program the editor leaves running does not hold the folder.
TEST(HostileRun, FolderHeldDuringTheEditorAndNotByWhatItStarts) {
    scratch_dir d, io;
    copy_sample(d);
    const std::string editor =
        io.write("ed", "#!/bin/sh\n" + sh_quote(SECTREG_BIN) + " </dev/null >/dev/null 2>" +
                           sh_quote(io.file("second.err")) + "\necho $? >" +
                           sh_quote(io.file("second.status")) +
                           "\nsleep 60 </dev/null >/dev/null 2>&1 &\necho $! >" +
                           sh_quote(io.file("left.pid")) + "\n");
    ::chmod(editor.c_str(), 0755);
    const auto first = run(d.path(), {SECTREG_BIN}, "y", {"VISUAL=" + editor});
    const kill_guard left{std::atoi(io.read("left.pid").c_str())};
    ASSERT_GT(left.pid, 1);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(io.read("second.status"), "17\n");
    EXPECT_NE(io.read("second.err").find(busy_box), std::string::npos);
    EXPECT_EQ(d.read("l7_out.txt"), expected("l7_out.txt"));
    EXPECT_EQ(d.read("binary.bin"), expected("binary.bin"));

    ASSERT_EQ(::kill(left.pid, 0), 0) << "what the editor started still runs";
    EXPECT_EQ(run(d.path(), {SECTREG_BIN}, "n").status, 0);
}
