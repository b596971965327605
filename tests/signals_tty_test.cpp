// Signals while a program waits for a key in a terminal: hang-ups the caller ignored, and
// Ctrl-Z with the shell's fg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

using namespace testing_support;

namespace {

const std::string question = "Открыть файл результатов? (Y/N)";

// The settings of the pane's terminal, read from outside; false if they cannot be read.
bool settings_of(const std::string& tty, termios& t) {
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    return ok;
}

bool in_key_mode(const std::string& tty) {
    termios t;
    return settings_of(tty, t) && !(t.c_lflag & (ECHO | ICANON));
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool has_settings(const std::string& tty, const termios& want) {
    termios t;
    return settings_of(tty, t) && same_settings(t, want);
}

// Waits until done holds, for at most five seconds.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A folder where the register program has nothing to do and goes straight to its question.
struct empty_run_dir : scratch_dir {
    empty_run_dir() {
        for (const char* f : {"crat.dat", "add.dat", "find01.dat", "find02.dat", "doedit.dat"})
            write(f, "");
    }
};

std::string line_of(const std::string& s) {
    std::string r = s;
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
}

}  // namespace

// A hang-up the caller set to be ignored (trap '' HUP, nohup) stays ignored at the question:
// the run then answers as usual. One that is not ignored ends it, with the terminal's
// settings restored.
TEST(SignalsInTerminal, HangupAtTheQuestionEndsTheRunOnlyWhenNotIgnored) {
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "not ignored");
        empty_run_dir dir;
        tmux_pane t;
        const std::string inner =
            std::string(ignored ? "trap \"\" HUP; " : "") + "echo $$ >pid; exec \"$0\"";
        const std::string cmd = "tty >tty; stty -g >before; sh -c " + sh_quote(inner) + " " +
                                sh_quote(SECTREG_BIN) + "; echo $? >rc; stty -g >after";
        ASSERT_TRUE(t.start(cmd, dir.path()));
        ASSERT_TRUE(t.wait_for(question));
        const std::string tty = line_of(dir.read("tty"));
        ASSERT_TRUE(eventually([&] { return in_key_mode(tty); })) << tty;
        const pid_t pid = std::atoi(dir.read("pid").c_str());
        ASSERT_GT(pid, 1);
        ASSERT_EQ(::kill(pid, SIGHUP), 0);
        if (ignored) t.send_text("n");  // only read once the hang-up has been dealt with
        ASSERT_TRUE(t.wait_dead());
        EXPECT_EQ(dir.read("rc"), ignored ? "0\n" : "129\n");
        ASSERT_FALSE(dir.read("before").empty());
        EXPECT_EQ(dir.read("after"), dir.read("before"));
    }
}

// Stopped in an interactive shell with job control, by Ctrl-Z or by waiting for a key in the
// background: while stopped the terminal has its own settings; after fg the wait goes on
// without echo, and a key answers it.
TEST(SignalsInTerminal, StoppedThenFgGoesOnWaitingWithoutEcho) {
    struct wait_case {
        const char* program;
        bool background;    // started with &: stopped by its read of the terminal
        std::string shown;  // on the screen while it waits
        const char* keys;   // ending the wait after fg
    };
    const wait_case cases[] = {
        {SECTREG_BIN, false, question, "@n"},
        {ITEMSHOW_BIN, false, "Чемодан 1584955 953", "@"},
        {SECTREG_BIN, true, question, "@n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.background ? " &" : ""));
        empty_run_dir dir;
        tmux_pane t;
        ASSERT_TRUE(t.start("tty >tty; exec sh -i", dir.path(), {"PS1=shell> "}));
        ASSERT_TRUE(eventually([&] { return !dir.read("tty").empty(); }));
        ASSERT_TRUE(t.wait_for("shell>"));
        const std::string tty = line_of(dir.read("tty"));
        termios normal;
        ASSERT_TRUE(settings_of(tty, normal)) << tty;
        ASSERT_TRUE(normal.c_lflag & ECHO);

        t.send_text(sh_quote(c.program) + (c.background ? " &" : ""));
        t.send_key("Enter");
        ASSERT_TRUE(t.wait_for(c.shown));
        if (c.background) {
            // The shell tells of a stopped job before its next prompt.
            ASSERT_TRUE(eventually([&] {
                t.send_key("Enter");
                return t.wait_for("Stopped (tty input)", 200);
            })) << t.screen();
        } else {
            ASSERT_TRUE(eventually([&] { return in_key_mode(tty); }));
            t.send_key("C-z");
            ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
        }
        EXPECT_TRUE(has_settings(tty, normal)) << "the terminal's own settings while stopped";

        t.send_text("fg");
        t.send_key("Enter");
        ASSERT_TRUE(eventually([&] { return in_key_mode(tty); })) << t.screen();
        t.send_text(c.keys);
        // Back at the prompt once the terminal is out of key mode.
        ASSERT_TRUE(eventually([&] { return has_settings(tty, normal); })) << t.screen();
        t.send_text("echo \"[status $?]\"");
        t.send_key("Enter");
        ASSERT_TRUE(t.wait_for("[status 0]")) << t.screen();
        EXPECT_EQ(t.screen().find('@'), std::string::npos) << "keys are not echoed\n" << t.screen();
    }
}

// A caller that ignores SIGTSTP keeps the program from stopping: Ctrl-Z is then an ordinary
// key, also where a shell with job control could resume it.
TEST(SignalsInTerminal, IgnoredSuspendMakesCtrlZAKey) {
    scratch_dir dir;
    tmux_pane t;
    ASSERT_TRUE(t.start("tty >tty; exec sh -i", dir.path(), {"PS1=shell> "}));
    ASSERT_TRUE(t.wait_for("shell>"));
    const std::string tty = line_of(dir.read("tty"));
    t.send_text("sh -c 'trap \"\" TSTP; exec \"$0\"' " + sh_quote(ITEMSHOW_BIN) +
                "; echo \"[status $?]\"");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("953"));
    ASSERT_TRUE(eventually([&] { return in_key_mode(tty); }));
    t.send_key("C-z");
    ASSERT_TRUE(t.wait_for("[status 0]")) << t.screen();
    EXPECT_EQ(t.screen().find("Stopped"), std::string::npos) << t.screen();
}
