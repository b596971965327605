#include "platform/editor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/stdfds.h"
#include "platform/stdout.h"

extern char** environ;

namespace {

// The editor's process and the line to leave, shared with the handler of the ending signals.
volatile sig_atomic_t editor_pid = 0;
int farewell_fd = -1;
const char* farewell = nullptr;
std::size_t farewell_size = 0;

// SIGHUP or SIGTERM while the editor runs: the editor is ended as well (as by a hangup) and,
// once it has given the terminal back, the farewell line goes out; then the signal's own
// action. Only async-signal-safe calls.
extern "C" void end_with_editor(int sig) {
    const pid_t pid = editor_pid;
    if (pid > 0) {
        ::kill(pid, sig);
        const timespec step{0, 10'000'000};
        for (int i = 0; i < 200; ++i) {
            int status;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) break;
            ::nanosleep(&step, nullptr);
        }
    }
    if (farewell_fd >= 0) files::write_all(farewell_fd, farewell, farewell_size);
    files::abrupt_end();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered with the default action once the handler returns
}

constexpr int ending_signals[] = {SIGHUP, SIGTERM};

// The signal mask to go back to once the ending signals held after an editor are released.
sigset_t held_mask;
bool holding = false;

sigset_t ending_set() {
    sigset_t s;
    sigemptyset(&s);
    for (const int sig : ending_signals) sigaddset(&s, sig);
    return s;
}

// The handler for the ending signals not ignored by the caller; the previous actions go to old.
void guard_ending(struct sigaction (&old)[2]) {
    struct sigaction sa {};
    sa.sa_handler = end_with_editor;
    sa.sa_mask = ending_set();
    for (int i = 0; i < 2; ++i) {
        ::sigaction(ending_signals[i], nullptr, &old[i]);
        if (old[i].sa_handler != SIG_IGN) ::sigaction(ending_signals[i], &sa, nullptr);
    }
}

struct candidate {
    std::string label;    // as the console line names it
    std::string setting;  // run by the shell, or empty: program is looked up in the PATH
    const char* program;
};

std::vector<candidate> candidates() {
    std::vector<candidate> list;
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* v = std::getenv(name);
        if (v && *v) list.push_back({std::string(name) + "=" + v, v, nullptr});
    }
    list.push_back({"editor", "", "editor"});
    list.push_back({"vi", "", "vi"});
    return list;
}

// A setting that is a plain command with its arguments, which the shell may replace itself
// by (exec): the editor is then the program's own child, which sees its signals and whose
// end by a signal is seen as such. Anything with shell syntax of its own (a list, a
// redirection, an expansion, quoting, a leading assignment) is run as written.
bool plain_command(const std::string& setting) {
    if (setting.find_first_of(";&|<>()`$\\'\"{}\n#~") != std::string::npos) return false;
    const std::size_t start = setting.find_first_not_of(" \t");
    const std::size_t first_end = setting.find_first_of(" \t", start);
    return start != std::string::npos &&
           setting.substr(start, first_end - start).find('=') == std::string::npos;
}

// The program's environment with the entries of changes in place of those of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    const auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& c : changes) replaced = replaced || name_of(c) == name_of(entry);
        if (!replaced) env.push_back(entry);
    }
    for (const auto& c : changes) env.push_back(c);
    return env;
}

}  // namespace

namespace editor {

outcome open(const char* file, const settings& how) {
    sout::flush_all();

    // Like a shell running a foreground job: Ctrl-C and Ctrl-\ belong to the editor.
    struct sigaction ignore {
    }, old_int, old_quit, old_chld, by_default{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // A SIGCHLD ignored by the caller would take the editor's status away from the wait.
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(SIGCHLD, &by_default, &old_chld);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    // Ignored here so that a failed write is an error, not an end; the editor gets them the
    // way the program got them from its caller.
    for (const int sig : {SIGPIPE, SIGXFSZ})
        if (!platform::ignored_at_start(sig)) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // An editor draws on the terminal and reads its keys there, also when the program's own
    // streams are a file or a pipe.
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    const int tty = files::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0 && !(::isatty(0) && ::isatty(1) && ::isatty(2)))
        for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&streams, tty, fd);

    std::vector<std::string> env = environment_with(how.environment);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const sigset_t ending = ending_set();
    sigset_t unblocked;
    ::sigprocmask(SIG_BLOCK, &ending, &unblocked);
    farewell_fd = how.farewell_fd;
    farewell = how.farewell.data();
    farewell_size = how.farewell.size();
    struct sigaction old_ending[2];
    guard_ending(old_ending);

    outcome result;
    for (const candidate& c : candidates()) {
        if (!result.tried.empty()) result.tried += ", ";
        result.tried += c.label;
        std::string script = (plain_command(c.setting) ? "exec " : "") + c.setting + " \"$@\"";
        std::vector<char*> argv;
        if (c.program) {
            argv = {const_cast<char*>(c.program), const_cast<char*>(file), nullptr};
        } else {
            argv = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    script.data(),           const_cast<char*>(c.setting.c_str()),
                    const_cast<char*>(file), nullptr};
        }
        pid_t pid;
        const int started =
            c.program ? posix_spawnp(&pid, c.program, &streams, &attr, argv.data(), envp.data())
                      : posix_spawn(&pid, "/bin/sh", &streams, &attr, argv.data(), envp.data());
        if (started != 0) continue;
        editor_pid = pid;
        ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
        int status = 0;
        pid_t waited;
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
        editor_pid = 0;
        if (waited != pid) {  // its end was not seen: not an end to trust an edit to
            result.how = end::exited;
            result.code = -1;
            break;
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        if (!c.program && WIFEXITED(status) && (code == 126 || code == 127) &&
            (!how.untouched || how.untouched()))
            continue;
        result.how = WIFEXITED(status) ? end::exited : end::killed;
        result.code = WIFEXITED(status) ? code : WTERMSIG(status);
        break;
    }

    sigset_t after = unblocked;
    if (how.hold_ending) {
        held_mask = unblocked;
        holding = true;
        for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&after, sig);
    }
    // Held before the editor's own handling of them is undone, so none slips in between.
    ::sigprocmask(SIG_SETMASK, &after, nullptr);
    for (int i = 0; i < 2; ++i) ::sigaction(ending_signals[i], &old_ending[i], nullptr);
    farewell_fd = -1;
    if (tty >= 0) files::close(tty);
    posix_spawn_file_actions_destroy(&streams);
    posix_spawnattr_destroy(&attr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
    return result;
}

void release_ending() {
    if (!holding) return;
    holding = false;
    ::sigprocmask(SIG_SETMASK, &held_mask, nullptr);
}

}  // namespace editor
