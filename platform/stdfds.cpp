#include "platform/stdfds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void open_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is taken: fd itself, since the ones below are open.
        const int got = ::open("/dev/null", O_RDWR);
        if (got >= 0 && got != fd) ::close(got);
    }
}

}  // namespace platform
