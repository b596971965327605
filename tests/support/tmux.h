// Runs a command in a private tmux server (own socket, one 80x25 UTF-8 pane) and reads back
// its screen, cursor and exit status (the pane stays after the command ends). Typical use:
//   tmux_pane t; t.start("'/path/prog' arg", dir, {"VISUAL=/x/rec"});
//   ASSERT_TRUE(t.wait_for("text")); t.send_text("n"); ASSERT_TRUE(t.wait_dead()); t.status();
// Only files of tests that all need tmux include this header (they are named *_tty_test.cpp):
// where tmux is missing, every test of such a file is skipped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run.h"
#include "support/scratch.h"

namespace testing_support {

// Whether a program named tmux can be run from the PATH, where tmux_pane looks for it.
inline bool tmux_found() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', at);
        std::string file = dirs.substr(at, colon == std::string::npos ? colon : colon - at);
        if (file.empty()) file.push_back('.');  // an empty entry is the current folder
        file.append("/tmux");
        if (::access(file.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        at = colon + 1;
    }
}

class tmux_environment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!tmux_found()) GTEST_SKIP() << "tmux not found";
    }
};

inline ::testing::Environment* const tmux_check =
    ::testing::AddGlobalTestEnvironment(new tmux_environment);

class tmux_pane {
public:
    tmux_pane() {
        // The server's socket lies in the pane's own scratch folder, so it goes with the
        // folder even when the server could not be asked to end.
        socket_ = conf_dir_.file("socket");
        // No status line (the pane gets all 25 rows); the pane stays after its command ends so
        // that its screen and exit status can still be read.
        conf_ = conf_dir_.write("tmux.conf",
                                "set -g status off\nset -g remain-on-exit on\n"
                                "set -g default-shell /bin/sh\nset -g history-limit 0\n");
    }
    // Ends the server and with it the command, if it still runs.
    ~tmux_pane() { tmux({"kill-server"}); }
    tmux_pane(const tmux_pane&) = delete;
    tmux_pane& operator=(const tmux_pane&) = delete;

    // Starts shell_command (run by /bin/sh -c) in dir. The pane's environment is PATH, HOME,
    // LANG=C.UTF-8 and the "NAME=value" entries of env, nothing else.
    bool start(const std::string& shell_command, const std::string& dir,
               const std::vector<std::string>& env = {}) {
        env_ = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        for (const char* keep : {"PATH", "HOME"})
            if (const char* v = std::getenv(keep)) env_.push_back(std::string(keep) + "=" + v);
        for (const auto& e : env) env_.push_back(e);
        // tmux does not always record the dead pane's status (it can lose the race between
        // the end of the output and the end of the process), so the shell writes it as well.
        const std::string wrapped = "{ " + shell_command + "\n}; s=$?; printf %d $s >" +
                                    sh_quote(status_file()) + "; exit $s";
        return tmux({"new-session", "-d", "-s", "t", "-x", "80", "-y", "25", "-c", dir, wrapped})
                   .status == 0;
    }

    // From now on, every byte the pane's program writes to the terminal is appended to file,
    // as it was sent (control sequences included).
    bool record(const std::string& file) {
        return tmux({"pipe-pane", "-t", "t", "-o", "cat >>" + sh_quote(file)}).status == 0;
    }

    // Literal text, as typed.
    void send_text(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
    // A named key: "C-c", "Enter", "Up", "Escape"...
    void send_key(const std::string& name) { tmux({"send-keys", "-t", "t", name}); }

    // The 25 rows of the screen, trailing blanks removed; with escapes, the colour codes too.
    std::vector<std::string> rows(bool escapes = false) {
        std::vector<std::string> args{"capture-pane", "-p", "-t", "t"};
        if (escapes) args.push_back("-e");
        const std::string s = tmux(args).out;
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < s.size()) {
            const std::size_t nl = s.find('\n', at);
            out.push_back(s.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        out.resize(25);
        return out;
    }
    std::string screen() {
        std::string all;
        for (const auto& r : rows()) all += r + "\n";
        return all;
    }

    // The screen with wrapped rows joined into their lines, trailing blanks kept: a long
    // console line reads as it was written.
    std::string joined_screen() { return tmux({"capture-pane", "-p", "-J", "-t", "t"}).out; }
    // The screen with every row break read as a blank: the programs break their own long
    // lines between words, so a line is found here whole.
    std::string unbroken_screen() {
        std::string s = joined_screen();
        std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    }

    // Waits until text shows anywhere on the screen.
    bool wait_for(const std::string& text, int timeout_ms = 5000) {
        return poll(timeout_ms, [&] { return screen().find(text) != std::string::npos; });
    }
    // Waits until text shows nowhere on the screen.
    bool wait_gone(const std::string& text, int timeout_ms = 2000) {
        return poll(timeout_ms, [&] { return screen().find(text) == std::string::npos; });
    }
    // Waits until the command has ended.
    bool wait_dead(int timeout_ms = 5000) {
        return poll(timeout_ms, [&] { return query("#{pane_dead}") == "1"; });
    }
    bool alive() { return query("#{pane_dead}") == "0"; }
    // Exit status of the ended command (-1 before it has ended).
    int status() {
        if (!alive()) {
            std::string s = query("#{pane_dead_status}");
            if (s.empty()) s = read_file(status_file());
            if (!s.empty()) return std::atoi(s.c_str());
        }
        return -1;
    }
    // Cursor column and row, from 0.
    std::pair<int, int> cursor() {
        const std::string s = query("#{cursor_x},#{cursor_y}");
        const auto comma = s.find(',');
        return {std::atoi(s.substr(0, comma).c_str()), std::atoi(s.substr(comma + 1).c_str())};
    }

private:
    std::string status_file() const { return conf_dir_.file("status"); }
    // A tmux client command, with the pane's environment and nothing else.
    run_result tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", conf_});
        return run(conf_dir_.path(), args, "",
                   env_.empty() ? std::vector<std::string>{"LANG=C.UTF-8"} : env_, env_base::empty);
    }
    std::string query(const std::string& format) {
        std::string s = tmux({"display-message", "-p", "-t", "t", format}).out;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    template <class Pred>
    static bool poll(int timeout_ms, Pred done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    scratch_dir conf_dir_;
    std::string socket_, conf_;
    std::vector<std::string> env_;
};

}  // namespace testing_support
