#include "sectreg/folder_lock.h"

#include <fcntl.h>

#include <cerrno>

files::lock_result lock_folder() {
    // Kept open to the end of the process: closing it would release the lock. Close-on-exec,
    // so that no program started from here holds it after this process has ended.
    static int fd = -1;
    if (fd >= 0) return files::lock_result::taken;
    fd = files::open(".", O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened cannot be locked either.
    if (fd < 0) return files::lock_result::unavailable;
    const files::lock_result r = files::lock(fd);
    // No locks here (ENOLCK, EOPNOTSUPP, EINVAL, or EBADF where locks are emulated and need
    // a descriptor open for writing): the run goes on without one.
    if (r != files::lock_result::taken) {
        const int err = errno;
        files::close(fd);
        fd = -1;
        errno = err;
    }
    return r;
}
