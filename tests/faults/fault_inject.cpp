// A library preloaded into a program under test (LD_PRELOAD) that counts the program's system
// calls on its own files and makes one of them fail.
//
// Counted calls, by kind:
//   open    open/open64/openat/openat64 of a relative name (a file of the program's folder)
//           that is not a folder; absolute names (/dev/tty, /dev/null) are left alone;
//   read    read (and its checked variant) on a descriptor such an open returned;
//   write   write on such a descriptor;
//   close   close of such a descriptor;
//   lseek   lseek/lseek64 on such a descriptor;
//   stdout  write on descriptor 1, whatever it is (counted apart from the files);
//   flock   flock on such a descriptor;
//   reopen  open of /proc/self/fd/N where N is such a descriptor (the same file opened
//           again, a second descriptor of it that is then counted as the first is);
//   pread   pread/pread64 on such a descriptor.
// Standard input, standard error, the terminal and whatever the dynamic loader or a sanitizer
// runtime reads through its own system calls are never counted. Calls may come from any
// thread: each K of a kind goes to exactly one call; a descriptor's record is written by the
// thread that opens, writes or closes it, which the program orders itself.
//
// Environment:
//   FAULT_LOG    file the library appends to: "open <name>" at every counted open that
//                succeeded, "fault <kind> <mode> <effect> <written> <access> <name>" when the call
//                is made to fail, and "count <kind> <n>" for every kind when the process exits;
//   FAULT_KIND   kind of the call to make fail (none: count only);
//   FAULT_AT     its number K, from 1, among the calls of that kind (for the mode full, the
//                bytes that fit);
//   FAULT_FILE   only the calls on descriptors opened under this name are numbered for the
//                fault (the counts logged stay those of every file);
//   FAULT_MODE   eio, enospc, eacces: the call fails with that error;
//                eintr: it fails with EINTR before doing anything (a close is done first,
//                         as the system does), so a retry must follow;
//                short:  a read or write moves half of the bytes asked for (at least one);
//                eof:    a read that fails is passed off as the end of the file (returns 0);
//                noseek: an lseek that fails is passed off as done, without moving;
//                enolck: a flock fails with ENOLCK, as where the file system has no locks;
//                full:   the disk is full once the file of FAULT_FILE holds FAULT_AT bytes:
//                        a write past them moves what fits, and the next fails with ENOSPC.
//                The last two lie the way a careless stream would: the program cannot see
//                the failure.
// The effect logged is "fails" (a failure the program is told of), "hidden" (a failure it
// is not told of) or "harmless" (a short transfer or EINTR, which a correct program goes on
// from). <written> is 1 when something was written on the descriptor before the call;
// <access> is r, w or rw, as the file was opened.
// The library defines open() itself: the checked inline one of the headers must not exist.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum kind {
    k_open,
    k_read,
    k_write,
    k_close,
    k_lseek,
    k_stdout,
    k_flock,
    k_reopen,
    k_pread,
    kinds
};
constexpr const char* kind_names[kinds] = {"open",   "read",  "write",  "close", "lseek",
                                           "stdout", "flock", "reopen", "pread"};

enum class fault_mode { none, eio, enospc, eacces, eintr, short_io, eof, noseek, enolck, full };

struct tracked_fd {
    bool on = false;
    bool written = false;
    char access[3] = {};  // r, w or rw: what the open allowed
    char name[96] = {};
};

constexpr int max_fd = 1024;
tracked_fd fds[max_fd];
// Counted from any thread: each number of a kind goes to exactly one call.
std::atomic<long> counts[kinds];

pthread_once_t ready = PTHREAD_ONCE_INIT;
int fault_kind = -1;
long fault_at = 0;
fault_mode mode = fault_mode::none;
const char* mode_name = "";
const char* log_path = nullptr;
const char* fault_file = nullptr;

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using read_fn = ssize_t (*)(int, void*, size_t);
using read_chk_fn = ssize_t (*)(int, void*, size_t, size_t);
using write_fn = ssize_t (*)(int, const void*, size_t);
using close_fn = int (*)(int);
using lseek_fn = off_t (*)(int, off_t, int);

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

open_fn real_open() {
    static open_fn f = next<open_fn>("open");
    return f;
}
write_fn real_write() {
    static write_fn f = next<write_fn>("write");
    return f;
}
close_fn real_close() {
    static close_fn f = next<close_fn>("close");
    return f;
}
lseek_fn real_lseek() {
    static lseek_fn f = next<lseek_fn>("lseek");
    return f;
}

void read_settings() {
    log_path = std::getenv("FAULT_LOG");
    fault_file = std::getenv("FAULT_FILE");
    if (fault_file && !*fault_file) fault_file = nullptr;
    const char* k = std::getenv("FAULT_KIND");
    const char* at = std::getenv("FAULT_AT");
    const char* m = std::getenv("FAULT_MODE");
    if (!k || !at || !m) return;
    struct named {
        const char* name;
        fault_mode mode;
    };
    static constexpr named modes[] = {
        {"eio", fault_mode::eio},        {"enospc", fault_mode::enospc},
        {"eacces", fault_mode::eacces},  {"eintr", fault_mode::eintr},
        {"short", fault_mode::short_io}, {"eof", fault_mode::eof},
        {"noseek", fault_mode::noseek},  {"enolck", fault_mode::enolck},
        {"full", fault_mode::full},
    };
    for (const auto& n : modes)
        if (std::strcmp(m, n.name) == 0) mode = n.mode;
    for (int i = 0; i < kinds; ++i)
        if (std::strcmp(k, kind_names[i]) == 0) fault_kind = i;
    fault_at = std::strtol(at, nullptr, 10);
    mode_name = m;
    if (mode == fault_mode::none || fault_kind < 0 || fault_at < 1 ||
        (mode == fault_mode::full && (fault_kind != k_write || !fault_file))) {
        // A mistyped setting must not pass for a run without faults.
        static constexpr char msg[] = "fault_inject: bad FAULT_KIND, FAULT_AT or FAULT_MODE\n";
        real_write()(2, msg, sizeof msg - 1);
        std::_Exit(125);
    }
}

// The settings, read once whichever thread calls first.
void set_up() { pthread_once(&ready, read_settings); }

// Appends one line to the log, with the real calls, so the log itself is never counted.
__attribute__((format(printf, 1, 2))) void log_line(const char* format, ...) {
    if (!log_path) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (n <= 0) return;
    const size_t len =
        static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    line[len] = '\n';
    const int saved = errno;
    const int fd = real_open()(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        real_write()(fd, line, len + 1);
        real_close()(fd);
    }
    errno = saved;
}

std::atomic<long> file_counts[kinds];

// Counts a call of kind k (on the file named, where one is known) and tells whether it is
// the one to make fail.
bool hit(int k, const char* name = nullptr) {
    set_up();
    const long n = counts[k].fetch_add(1) + 1;
    if (k != fault_kind || mode == fault_mode::full) return false;
    if (!fault_file) return n == fault_at;
    return name && std::strcmp(name, fault_file) == 0 && file_counts[k].fetch_add(1) + 1 == fault_at;
}

// The name goes last: it is the only field that might hold a blank.
void log_fault(int k, const char* effect, const tracked_fd* f) {
    if (!f) {
        log_line("fault %s %s %s 0 w (standard output)", kind_names[k], mode_name, effect);
        return;
    }
    log_line("fault %s %s %s %d %s %s", kind_names[k], mode_name, effect, f->written ? 1 : 0,
             f->access, f->name);
}

bool tracked(int fd) { return fd >= 0 && fd < max_fd && fds[fd].on; }

// An open of a relative name that is not a folder: a file of the program's own folder.
bool counted_path(int dirfd, const char* path) {
    if (!path || path[0] == '/' || dirfd != AT_FDCWD) return false;
    struct stat sb;
    return ::stat(path, &sb) != 0 || !S_ISDIR(sb.st_mode);
}

int fail_with(int e) {
    errno = e;
    return -1;
}

// What is known of a descriptor of path opened with flags, before anything is done on it.
const tracked_fd* opening(int flags, const char* path) {
    thread_local tracked_fd t;
    const int acc = flags & O_ACCMODE;
    std::snprintf(t.access, sizeof t.access, "%s",
                  acc == O_RDONLY   ? "r"
                  : acc == O_WRONLY ? "w"
                                    : "rw");
    std::snprintf(t.name, sizeof t.name, "%s", path);
    t.on = true;
    t.written = false;
    return &t;
}

// The descriptor N of a path /proc/self/fd/N that names a counted one, or -1.
int reopened(const char* path) {
    static constexpr char prefix[] = "/proc/self/fd/";
    if (!path || std::strncmp(path, prefix, sizeof prefix - 1) != 0) return -1;
    char* end = nullptr;
    const long n = std::strtol(path + sizeof prefix - 1, &end, 10);
    return *end == '\0' && n >= 0 && n < max_fd && tracked(static_cast<int>(n))
               ? static_cast<int>(n)
               : -1;
}

int do_reopen(int of, const char* path, int flags, mode_t m) {
    const tracked_fd first = fds[of];
    if (hit(k_reopen, first.name)) {
        switch (mode) {
            case fault_mode::eintr:
                log_fault(k_reopen, "harmless", &first);
                return fail_with(EINTR);
            case fault_mode::eacces:
            case fault_mode::eio:
                log_fault(k_reopen, "fails", &first);
                return fail_with(mode == fault_mode::eacces ? EACCES : EIO);
            default:
                break;
        }
    }
    const int fd = real_open()(path, flags, m);
    if (fd >= 0 && fd < max_fd) {
        fds[fd] = *opening(flags, first.name);
        log_line("reopen %s", first.name);
    }
    return fd;
}

int do_open(int dirfd, const char* path, int flags, mode_t m, bool at) {
    static openat_fn real_openat = next<openat_fn>("openat");
    const auto call = [&] {
        return at ? real_openat(dirfd, path, flags, m) : real_open()(path, flags, m);
    };
    set_up();
    if (const int of = reopened(path); of >= 0 && !at) return do_reopen(of, path, flags, m);
    if (!counted_path(dirfd, path)) return call();
    if (hit(k_open, path)) {
        switch (mode) {
            case fault_mode::eintr:
                log_fault(k_open, "harmless", opening(flags, path));
                return fail_with(EINTR);
            case fault_mode::eacces:
            case fault_mode::eio:
                log_fault(k_open, "fails", opening(flags, path));
                return fail_with(mode == fault_mode::eacces ? EACCES : EIO);
            default:
                break;  // a mode that does not apply to opens: the call goes through
        }
    }
    const int fd = call();
    if (fd >= 0 && fd < max_fd) {
        fds[fd] = *opening(flags, path);
        log_line("open %s", path);
    }
    return fd;
}

mode_t mode_arg(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// A read or a pread (kind k), through real with the count it is given.
template <class Real>
ssize_t do_read_kind(int k, int fd, size_t n, Real real) {
    if (!tracked(fd) || !hit(k, fds[fd].name)) return real(n);
    switch (mode) {
        case fault_mode::eio:
            log_fault(k, "fails", &fds[fd]);
            return fail_with(EIO);
        case fault_mode::eintr:
            log_fault(k, "harmless", &fds[fd]);
            return fail_with(EINTR);
        case fault_mode::short_io:
            log_fault(k, "harmless", &fds[fd]);
            return real(n > 1 ? n / 2 : n);
        case fault_mode::eof:
            log_fault(k, "hidden", &fds[fd]);
            return 0;
        default:
            return real(n);
    }
}

ssize_t do_read(int fd, void* buf, size_t n, read_fn real) {
    return do_read_kind(k_read, fd, n, [&](size_t c) { return real(fd, buf, c); });
}

ssize_t do_pread(int fd, void* buf, size_t n, off_t at) {
    using pread_fn = ssize_t (*)(int, void*, size_t, off_t);
    static pread_fn real = next<pread_fn>("pread");
    set_up();
    return do_read_kind(k_pread, fd, n, [&](size_t c) { return real(fd, buf, c, at); });
}

ssize_t do_write(int fd, const void* buf, size_t n) {
    const write_fn real = real_write();
    set_up();
    const int k = fd == 1 ? k_stdout : tracked(fd) ? k_write : -1;
    if (k == k_write && mode == fault_mode::full && std::strcmp(fds[fd].name, fault_file) == 0) {
        // A disk with room for fault_at bytes of this file.
        const off_t at = real_lseek()(fd, 0, SEEK_CUR);
        if (at >= 0 && static_cast<unsigned long>(at) + n > static_cast<unsigned long>(fault_at)) {
            const size_t fits = at < fault_at ? static_cast<size_t>(fault_at - at) : 0;
            if (fits == 0) {
                log_fault(k, "fails", &fds[fd]);
                return fail_with(ENOSPC);
            }
            n = fits;
        }
    }
    ssize_t w;
    if (k < 0 || !hit(k, k == k_write ? fds[fd].name : nullptr)) {
        w = real(fd, buf, n);
    } else {
        const tracked_fd* f = k == k_write ? &fds[fd] : nullptr;
        switch (mode) {
            case fault_mode::eio:
            case fault_mode::enospc:
                log_fault(k, "fails", f);
                return fail_with(mode == fault_mode::eio ? EIO : ENOSPC);
            case fault_mode::eintr:
                log_fault(k, "harmless", f);
                return fail_with(EINTR);
            case fault_mode::short_io:
                log_fault(k, "harmless", f);
                w = real(fd, buf, n > 1 ? n / 2 : n);
                break;
            default:
                w = real(fd, buf, n);
        }
    }
    if (w > 0 && tracked(fd)) fds[fd].written = true;
    return w;
}

off_t do_lseek(int fd, off_t offset, int whence) {
    const lseek_fn real = real_lseek();
    if (!tracked(fd) || !hit(k_lseek, fds[fd].name)) return real(fd, offset, whence);
    switch (mode) {
        case fault_mode::eio:
            log_fault(k_lseek, "fails", &fds[fd]);
            return fail_with(EIO);
        case fault_mode::noseek: {
            log_fault(k_lseek, "hidden", &fds[fd]);
            // Where the call would have gone, while the file stays where it is.
            off_t base = 0;
            if (whence == SEEK_CUR) base = real(fd, 0, SEEK_CUR);
            struct stat sb;
            if (whence == SEEK_END && ::fstat(fd, &sb) == 0) base = sb.st_size;
            return base + offset;
        }
        default:
            return real(fd, offset, whence);
    }
}

// The counts of the run, once it ends; after the program's own closings at its exit, since
// a library's destructors run after those of the program.
__attribute__((destructor)) void write_counts() {
    set_up();
    for (int k = 0; k < kinds; ++k) {
        log_line("count %s %ld", kind_names[k], counts[k].load());
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, path, flags, m, false);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(AT_FDCWD, path, flags, m, false);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(dirfd, path, flags, m, true);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    return do_open(dirfd, path, flags, m, true);
}

ssize_t read(int fd, void* buf, size_t n) {
    static read_fn real = next<read_fn>("read");
    set_up();
    return do_read(fd, buf, n, real);
}

ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
    static read_fn real = next<read_fn>("read");
    set_up();
    if (n > buflen) std::abort();  // what the checked read does on an overflow
    return do_read(fd, buf, n, real);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) { return do_pread(fd, buf, n, at); }

ssize_t pread64(int fd, void* buf, size_t n, off64_t at) { return do_pread(fd, buf, n, at); }

ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t buflen) {
    if (n > buflen) std::abort();
    return do_pread(fd, buf, n, at);
}

ssize_t __pread64_chk(int fd, void* buf, size_t n, off64_t at, size_t buflen) {
    if (n > buflen) std::abort();
    return do_pread(fd, buf, n, at);
}

ssize_t write(int fd, const void* buf, size_t n) { return do_write(fd, buf, n); }

int close(int fd) {
    const close_fn real = real_close();
    set_up();
    if (!tracked(fd)) return real(fd);
    fds[fd].on = false;
    if (!hit(k_close, fds[fd].name)) return real(fd);
    // The descriptor is released whatever the outcome, as the system does.
    const int r = real(fd);
    switch (mode) {
        case fault_mode::eio:
            log_fault(k_close, "fails", &fds[fd]);
            return fail_with(EIO);
        case fault_mode::eintr:
            log_fault(k_close, "harmless", &fds[fd]);
            return fail_with(EINTR);
        default:
            return r;
    }
}

off_t lseek(int fd, off_t offset, int whence) {
    set_up();
    return do_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    set_up();
    return do_lseek(fd, offset, whence);
}

int flock(int fd, int op) {
    using flock_fn = int (*)(int, int);
    static flock_fn real = next<flock_fn>("flock");
    set_up();
    if (!tracked(fd) || !hit(k_flock, fds[fd].name) || mode != fault_mode::enolck)
        return real(fd, op);
    log_fault(k_flock, "fails", &fds[fd]);
    return fail_with(ENOLCK);
}

}  // extern "C"
