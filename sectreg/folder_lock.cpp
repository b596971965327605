#include "sectreg/folder_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

// A run as its lock file names it: "pid host boot". The boot's id tells a process of this
// boot from one of an earlier boot that had the same number.
struct run_id {
    long pid = 0;
    std::string host, boot;
};

// The first line of the file at path, at most n - 1 bytes of it; "" where it cannot be read.
void first_line(const char* path, int flags, char* buf, std::size_t n) {
    buf[0] = '\0';
    const int fd = files::open(path, O_RDONLY | flags);
    if (fd < 0) return;
    const ssize_t got = files::read_some(fd, buf, n - 1);
    buf[got > 0 ? got : 0] = '\0';
    files::close(fd);
    buf[std::strcspn(buf, "\n")] = '\0';
}

run_id this_run() {
    run_id me;
    me.pid = ::getpid();
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    me.host = *host ? host : "?";
    char boot[64];
    first_line("/proc/sys/kernel/random/boot_id", 0, boot, sizeof boot);
    me.boot = *boot ? boot : "?";
    return me;
}

std::string line_of(const run_id& r) { return std::to_string(r.pid) + " " + r.host + " " + r.boot; }

enum class holder_state { going_on, gone, unknown };

// Whether the run that wrote holder goes on, is known to be gone (the same host and boot as
// this run, and no process of its number), or cannot be known from here.
holder_state state_of(const std::string& holder, const run_id& me) {
    long pid = 0;
    char host[256], boot[64];
    if (std::sscanf(holder.c_str(), "%ld %255s %63s", &pid, host, boot) != 3 || pid <= 0 ||
        me.boot == "?" || host != me.host || boot != me.boot)
        return holder_state::unknown;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return holder_state::going_on;
    return errno == ESRCH ? holder_state::gone : holder_state::unknown;
}

std::string read_holder() {
    char buf[400];
    first_line(lock_file_name, O_NOFOLLOW | O_NONBLOCK, buf, sizeof buf);
    // Anyone who may write in the folder may have written it: shown only as plain text.
    for (char* c = buf; *c; ++c)
        if (*c < ' ' || *c > '~') *c = '?';
    return buf;
}

// Set once this run has made the lock file: what the end of the process removes.
volatile sig_atomic_t made = 0;

// Async-signal-safe: also called by the handlers of the ending signals.
void remove_lock_file() {
    if (made) files::unlink_at(AT_FDCWD, lock_file_name);
    made = 0;
}

// An ending signal during the batch: the lock file goes, with whatever else the run must not
// leave (files::abrupt_end), then the signal's own action. The key wait and the editor install
// handlers of their own, which remove it the same way, as does a stop for memory.
extern "C" void end_removing_lock(int sig) {
    files::abrupt_end();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void remove_at_every_end() {
    std::atexit(remove_lock_file);
    files::at_abrupt_end(remove_lock_file);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_DFL) continue;  // ignored by the caller: stays so
        struct sigaction sa {};
        sa.sa_handler = end_removing_lock;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

// Creates the file with this run's line; errno EEXIST when one is there.
bool create(const run_id& me) {
    const int fd =
        files::open(lock_file_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0) return false;
    made = 1;
    const std::string line = line_of(me) + "\n";
    const bool written = files::write_all(fd, line.data(), line.size());
    const int error = errno;
    files::close(fd);
    if (!written) {
        remove_lock_file();
        errno = error;
        return false;
    }
    remove_at_every_end();
    return true;
}

}  // namespace

lock_file_result take_lock_file() {
    lock_file_result r;
    const run_id me = this_run();
    for (int attempt = 0;; ++attempt) {
        if (create(me)) {
            r.how = attempt == 0 ? lock_file_result::taken : lock_file_result::taken_over;
            return r;
        }
        if (errno != EEXIST) {
            r.error = errno;
            r.how = lock_file_result::failed;
            return r;
        }
        r.holder = read_holder();
        const holder_state state = state_of(r.holder, me);
        if (state != holder_state::gone || attempt > 0) {
            r.how = lock_file_result::busy;
            r.gone_unknown = state == holder_state::unknown;
            return r;
        }
        // Gone: removed and made anew, exclusively, so that of two runs taking it over at
        // once one has it and the other finds it busy.
        files::unlink_at(AT_FDCWD, lock_file_name);
    }
}
