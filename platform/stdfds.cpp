#include "platform/stdfds.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {
bool recorded = false;
bool pipe_ignored = false, fsize_ignored = false;

// Ignores sig; true if it was ignored already.
bool ignore(int sig) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(sig, &sa, &old) == 0 && old.sa_handler == SIG_IGN;
}
}  // namespace

namespace platform {

void open_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is taken: fd itself, since the ones below are open.
        const int got = ::open("/dev/null", O_RDWR);
        if (got >= 0 && got != fd) ::close(got);
    }
    if (recorded) return;
    recorded = true;
    pipe_ignored = ignore(SIGPIPE);
    fsize_ignored = ignore(SIGXFSZ);
}

bool ignored_at_start(int sig) {
    if (sig == SIGPIPE) return pipe_ignored;
    if (sig == SIGXFSZ) return fsize_ignored;
    return false;
}

}  // namespace platform
