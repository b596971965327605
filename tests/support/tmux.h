// Runs a command in a private tmux server (own socket, one 80x25 UTF-8 pane) and reads back
// its screen, cursor and exit status. Typical use:
//   tmux_pane t; t.start("'/path/prog' arg", dir, {"VISUAL=/x/rec"});
//   ASSERT_TRUE(t.wait_for("text")); t.send_text("n"); ASSERT_TRUE(t.wait_dead()); t.status();
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct run_result {
    int status = -1;  // exit status, or -1 if it could not run or was killed
    std::string out;  // its standard output
};

// Runs argv (searched in PATH) with the environment env, no shell involved.
inline run_result run_program(const std::vector<std::string>& argv,
                              const std::vector<std::string>& env) {
    run_result r;
    int fds[2];
    if (::pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
        int st;
        if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    }
    ::close(fds[0]);
    return r;
}

class tmux_pane {
public:
    tmux_pane() {
        static std::atomic<int> counter{0};
        socket_ = "sectreg-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        char dir[] = "/tmp/tmux-conf-XXXXXX";
        if (::mkdtemp(dir)) conf_dir_ = dir;
        conf_ = conf_dir_ + "/tmux.conf";
        // No status line (the pane gets all 25 rows); the pane stays after its command ends so
        // that its screen and exit status can still be read.
        const std::string text =
            "set -g status off\nset -g remain-on-exit on\nset -g default-shell /bin/sh\n"
            "set -g history-limit 0\n";
        const int fd = ::open(conf_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            if (::write(fd, text.data(), text.size()) < 0) {
            }
            ::close(fd);
        }
    }
    ~tmux_pane() {
        tmux({"kill-server"});
        ::unlink(conf_.c_str());
        ::rmdir(conf_dir_.c_str());
    }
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
        return tmux({"new-session", "-d", "-s", "t", "-x", "80", "-y", "25", "-c", dir,
                     shell_command})
                   .status == 0;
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

    // Waits until text shows anywhere on the screen.
    bool wait_for(const std::string& text, int timeout_ms = 5000) {
        return poll(timeout_ms, [&] { return screen().find(text) != std::string::npos; });
    }
    // Waits until the command has ended.
    bool wait_dead(int timeout_ms = 5000) {
        return poll(timeout_ms, [&] { return query("#{pane_dead}") == "1"; });
    }
    bool alive() { return query("#{pane_dead}") == "0"; }
    // Exit status of the ended command (-1 before it has ended).
    int status() {
        const std::string s = query("#{pane_dead_status}");
        return s.empty() ? -1 : std::atoi(s.c_str());
    }
    // Cursor column and row, from 0.
    std::pair<int, int> cursor() {
        const std::string s = query("#{cursor_x},#{cursor_y}");
        const auto comma = s.find(',');
        return {std::atoi(s.substr(0, comma).c_str()), std::atoi(s.substr(comma + 1).c_str())};
    }

private:
    run_result tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", conf_});
        return run_program(args, env_.empty() ? std::vector<std::string>{"LANG=C.UTF-8"} : env_);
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

    std::string socket_, conf_dir_, conf_;
    std::vector<std::string> env_;
};

}  // namespace testing_support
