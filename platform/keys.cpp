#include "platform/keys.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The terminal being read in key mode and its normal settings, for the signal handler.
volatile std::sig_atomic_t raw_fd = -1;
termios normal_mode;

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGALRM, SIGUSR1, SIGUSR2};
struct sigaction previous[sizeof ending_signals / sizeof ending_signals[0]];

extern "C" void restore_and_die(int sig) {
    const int fd = raw_fd;
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &normal_mode);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered with the default action once the handler returns
}

void guard_signals() {
    struct sigaction sa {};
    sa.sa_handler = restore_and_die;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i)
        ::sigaction(ending_signals[i], &sa, &previous[i]);
}

void unguard_signals() {
    for (std::size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i)
        ::sigaction(ending_signals[i], &previous[i], nullptr);
}

int read_byte(int fd) {
    unsigned char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;  // end of input, or no input at all (EBADF, EIO)
    }
}

// Reads one key from fd; a terminal is in key mode only meanwhile. With drain, whatever
// follows the first byte at once (the rest of an escape sequence) is read and dropped.
int read_from(int fd, bool drain) {
    termios t;
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) return read_byte(fd);
    normal_mode = t;
    raw_fd = fd;
    guard_signals();
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S and Ctrl-Q are keys too
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    const int key = read_byte(fd);
    if (drain && key >= 0) {
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 1;  // a tenth of a second: the codes of one key come together
        ::tcsetattr(fd, TCSANOW, &t);
        for (int i = 0; i < 64 && read_byte(fd) >= 0; ++i) {
        }
    }
    ::tcsetattr(fd, TCSANOW, &normal_mode);
    raw_fd = -1;
    unguard_signals();
    return key;
}

}  // namespace

namespace keys {

int read_key() { return read_from(0, false); }

void wait_key() { read_key(); }

int read_terminal_key() {
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return read_from(0, false);
    const int key = read_from(fd, true);
    ::close(fd);
    return key;
}

}  // namespace keys
