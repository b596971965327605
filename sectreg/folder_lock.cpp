#include "sectreg/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

bool lock_folder() {
    // Kept open to the end of the process: closing it would release the lock. Close-on-exec,
    // so that no program started from here holds it after this process has ended.
    static int fd = -1;
    if (fd >= 0) return true;
    do fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return true;  // a folder that cannot be opened cannot be locked either
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        // No locks here (ENOLCK, EOPNOTSUPP, EINVAL, or EBADF where locks are emulated and
        // need a descriptor open for writing): the run goes on without one.
        ::close(fd);
        fd = -1;
        return true;
    }
}
