#include "platform/keys.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/stdout.h"

namespace {

// The key wait, shared with the signal handlers. Key mode is set only while the program's
// process group owns the terminal: in the background the terminal is in the mode of whoever
// is in the foreground, and is left alone.
volatile sig_atomic_t key_fd = -1;      // the terminal of the wait, or -1
volatile sig_atomic_t in_key_mode = 0;  // key mode is in effect on it
volatile sig_atomic_t have_normal = 0;  // normal_mode holds the terminal's own settings
volatile sig_atomic_t draining = 0;     // key mode returns at once: the rest of a key
volatile sig_atomic_t was_stopped = 0;  // a suspend did stop the program
termios normal_mode;

extern "C" void restore_and_die(int sig);
extern "C" void suspend_and_resume(int sig);
extern "C" void resume(int sig);

struct guarded_signal {
    int sig;
    void (*handler)(int);
    bool installed = false;
    struct sigaction previous {};
};

// A stop by SIGTTIN or SIGTTOU leaves the terminal untouched (the program is in the
// background then), and SIGCONT brings key mode back after any stop.
guarded_signal guarded[] = {
    {SIGTERM, restore_and_die}, {SIGHUP, restore_and_die},     {SIGQUIT, restore_and_die},
    {SIGINT, restore_and_die},  {SIGALRM, restore_and_die},    {SIGUSR1, restore_and_die},
    {SIGUSR2, restore_and_die}, {SIGTSTP, suspend_and_resume}, {SIGCONT, resume},
};

sigset_t all_guarded() {
    sigset_t s;
    sigemptyset(&s);
    for (const auto& g : guarded) sigaddset(&s, g.sig);
    return s;
}

void install(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_mask = all_guarded();  // one handler at a time: they share the state above
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, previous);
}

bool tstp_guarded() {
    for (const auto& g : guarded)
        if (g.sig == SIGTSTP) return g.installed;
    return false;
}

bool in_foreground(int fd) {
    const pid_t owner = ::tcgetpgrp(fd);
    return owner < 0 || owner == ::getpgrp();  // < 0: not the controlling terminal
}

void apply_key_mode(int fd) {
    termios t = normal_mode;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S and Ctrl-Q are keys too
    // Draining, a tenth of a second without a byte ends it: the codes of one key come together.
    t.c_cc[VMIN] = draining ? 0 : 1;
    t.c_cc[VTIME] = draining ? 1 : 0;
    if (::tcsetattr(fd, TCSANOW, &t) == 0) in_key_mode = 1;
}

// Both run in the handlers too: only async-signal-safe calls.
void enter_key_mode() {
    const int fd = key_fd;
    if (fd < 0 || in_key_mode || !in_foreground(fd)) return;
    if (!have_normal) {
        if (::tcgetattr(fd, &normal_mode) != 0) return;
        have_normal = 1;
    }
    apply_key_mode(fd);
}

void leave_key_mode() {
    const int fd = key_fd;
    if (fd < 0 || !in_key_mode) return;
    in_key_mode = 0;
    if (in_foreground(fd)) ::tcsetattr(fd, TCSANOW, &normal_mode);
}

extern "C" void restore_and_die(int sig) {
    leave_key_mode();
    files::abrupt_end();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered with the default action once the handler returns
}

// Ctrl-Z: the terminal gets its own settings back, the program stops with the default
// action; once it goes on, the wait goes on in key mode.
extern "C" void suspend_and_resume(int) {
    const int saved_errno = errno;
    leave_key_mode();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);  // stops here; a process group without a shell to resume it goes on
    ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
    // SIGCONT is held back while the handler runs: pending means the program did stop.
    sigset_t pending;
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT)) was_stopped = 1;
    install(SIGTSTP, suspend_and_resume, nullptr);
    enter_key_mode();
    errno = saved_errno;
}

extern "C" void resume(int) {
    const int saved_errno = errno;
    enter_key_mode();
    errno = saved_errno;
}

// Signals the caller set to be ignored stay ignored. SIGCONT goes on whatever its
// disposition; its handler only brings key mode back.
void guard_signals() {
    for (auto& g : guarded) {
        struct sigaction now;
        g.installed = false;
        if (::sigaction(g.sig, nullptr, &now) != 0) continue;
        if (now.sa_handler == SIG_IGN && g.sig != SIGCONT) continue;
        install(g.sig, g.handler, &g.previous);
        g.installed = true;
    }
}

void unguard_signals() {
    for (auto& g : guarded)
        if (g.installed) ::sigaction(g.sig, &g.previous, nullptr);
}

// Runs f with the guarded signals held back, so that no handler sees the state half set.
template <class F>
void guarded_step(F f) {
    const sigset_t s = all_guarded();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &s, &old);
    f();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

int read_byte(int fd) {
    unsigned char c;
    // -1 at the end of input, or with no input at all (EBADF, EIO).
    return files::read_some(fd, &c, 1) == 1 ? c : -1;
}

// The terminal's suspend key (Ctrl-Z), which key mode receives as a code: it suspends the
// program the way the terminal itself would, when SIGTSTP is not ignored.
bool is_suspend_key(int key) {
    if (!have_normal || !tstp_guarded() || !(normal_mode.c_lflag & ISIG)) return false;
    const cc_t susp = normal_mode.c_cc[VSUSP];
    return susp != _POSIX_VDISABLE && key == susp;
}

// Stops the whole process group, as the suspend key does; true if the program was stopped
// and has gone on. Where nothing can stop it (no shell with job control), the key is a key.
bool suspend() {
    was_stopped = 0;
    ::kill(0, SIGTSTP);  // delivered to this process before kill returns
    return was_stopped != 0;
}

// Reads one key from fd; a terminal is in key mode only meanwhile. With drain, whatever
// follows the first byte at once (the rest of an escape sequence) is read and dropped.
int read_from(int fd, bool drain) {
    sout::sync();  // whoever answers sees everything written before the question
    if (!::isatty(fd)) return read_byte(fd);
    guarded_step([fd] {
        key_fd = fd;
        in_key_mode = 0;
        have_normal = 0;
        draining = 0;
        guard_signals();
        enter_key_mode();
    });
    int key;
    do key = read_byte(fd);
    while (key >= 0 && is_suspend_key(key) && suspend());
    if (drain && key >= 0) {
        bool drained = false;
        guarded_step([&] {
            draining = 1;
            if (in_key_mode) apply_key_mode(fd);
            drained = in_key_mode;
        });
        for (int i = 0; drained && i < 64 && read_byte(fd) >= 0; ++i) {
        }
    }
    guarded_step([] {
        leave_key_mode();
        key_fd = -1;
        unguard_signals();
    });
    return key;
}

}  // namespace

namespace keys {

int read_key() { return read_from(0, false); }

void wait_key() { read_key(); }

int read_terminal_key() {
    const int fd = files::open("/dev/tty", O_RDONLY | O_NOCTTY);
    if (fd < 0) return read_from(0, false);
    const int key = read_from(fd, true);
    files::close(fd);
    return key;
}

}  // namespace keys
