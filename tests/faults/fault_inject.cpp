// A library preloaded into a program under test (LD_PRELOAD) that counts the program's calls
// on its own files and makes one of them fail. It works through the programs' one file layer
// (platform/files.h): it defines the hook that every call of that layer asks first, so what it
// counts and fails are the calls the program makes, each as the layer makes it (an
// interrupted one counted again when the layer retries it).
//
// Counted calls, by kind:
//   open       an open of a relative name in the current folder (a file of the program's
//              folder) that is not a folder; absolute names (/dev/tty, /dev/null) are left
//              alone;
//   read       a read on a descriptor such an open returned;
//   write      a write on such a descriptor;
//   close      a close of such a descriptor;
//   lseek      a seek on such a descriptor;
//   stdout     a write on descriptor 1, whatever it is (counted apart from the files);
//   flock      a lock of such a descriptor;
//   pread      a read at an offset on such a descriptor;
//   pwrite     a write at an offset on such a descriptor;
//   fsync, ftruncate, fstat, fchown, fchmod
//              those calls on such a descriptor;
//   rename     a rename from a relative name in the current folder;
//   unlinkat   a removal of a relative name in the current folder;
//   mkostemp   a new temporary file from a relative template (then counted as an open one);
//   mkdtemp    a new temporary folder, wherever it is;
//   fstatat    a look at a relative name in the current folder;
//   fcntl      the waiting mode of such a descriptor set.
// A file opened by its name in another folder than the current one (the editor's copy in its
// private folder) is not counted as an open, but its descriptor's calls are, under the name
// "@name".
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
//   FAULT_FILE   only the calls on descriptors opened under this name (a shell pattern: a
//                temporary file's name is not known before) are numbered for the fault (the
//                counts logged stay those of every file);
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
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace {

enum kind {
    k_open,
    k_read,
    k_write,
    k_close,
    k_lseek,
    k_stdout,
    k_flock,
    k_pread,
    k_fsync,
    k_ftruncate,
    k_fstat,
    k_rename,
    k_unlinkat,
    k_fchown,
    k_fchmod,
    k_mkostemp,
    k_mkdtemp,
    k_fstatat,
    k_fcntl,
    k_pwrite,
    kinds
};
constexpr const char* kind_names[kinds] = {"open",     "read",    "write",    "close",  "lseek",
                                           "stdout",   "flock",   "pread",    "fsync",  "ftruncate",
                                           "fstat",    "rename",  "unlinkat", "fchown", "fchmod",
                                           "mkostemp", "mkdtemp", "fstatat",  "fcntl",  "pwrite"};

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
std::atomic<long> file_counts[kinds];

pthread_once_t ready = PTHREAD_ONCE_INIT;
int fault_kind = -1;
long fault_at = 0;
fault_mode mode = fault_mode::none;
const char* mode_name = "";
const char* log_path = nullptr;
const char* fault_file = nullptr;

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
        ::write(2, msg, sizeof msg - 1);
        std::_Exit(125);
    }
}

// The settings, read once whichever thread calls first.
void set_up() { pthread_once(&ready, read_settings); }

// Appends one line to the log, with the system's own calls, so the log itself is never
// counted.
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
    const int fd = ::open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (::write(fd, line, len + 1) < 0) {
        }
        ::close(fd);
    }
    errno = saved;
}

// Counts a call of kind k (on the file named, where one is known) and tells whether it is
// the one to make fail.
bool hit(int k, const char* name) {
    set_up();
    const long n = counts[k].fetch_add(1) + 1;
    if (k != fault_kind || mode == fault_mode::full) return false;
    if (!fault_file) return n == fault_at;
    return name && ::fnmatch(fault_file, name, 0) == 0 &&
           file_counts[k].fetch_add(1) + 1 == fault_at;
}

// The name goes last: it is the only field that might hold a blank.
void log_fault(int k, const char* effect, const tracked_fd* f, const char* name = nullptr) {
    if (k == k_stdout) {
        log_line("fault %s %s %s 0 w (standard output)", kind_names[k], mode_name, effect);
        return;
    }
    if (!f) {
        log_line("fault %s %s %s 0 - %s", kind_names[k], mode_name, effect, name ? name : "?");
        return;
    }
    log_line("fault %s %s %s %d %s %s", kind_names[k], mode_name, effect, f->written ? 1 : 0,
             f->access, f->name);
}

bool tracked(int fd) { return fd >= 0 && fd < max_fd && fds[fd].on; }

bool relative_here(int dir, const char* path) { return path && path[0] != '/' && dir == AT_FDCWD; }

// An open of a relative name that is not a folder: a file of the program's own folder.
bool counted_path(int dir, const char* path) {
    if (!relative_here(dir, path)) return false;
    struct stat sb;
    return ::stat(path, &sb) != 0 || !S_ISDIR(sb.st_mode);
}

void track(int fd, int flags, const char* name) {
    if (fd < 0 || fd >= max_fd) return;
    tracked_fd& t = fds[fd];
    const int acc = flags & O_ACCMODE;
    std::snprintf(t.access, sizeof t.access, "%s",
                  acc == O_RDONLY   ? "r"
                  : acc == O_WRONLY ? "w"
                                    : "rw");
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.on = true;
    t.written = false;
}

// What a call of kind k that was hit does in the mode set: 0 (goes through), an errno value,
// or -1 with the call's result passed off (c->result).
int act(int k, sectreg_call* c, const tracked_fd* f) {
    const char* name = f ? f->name : c->name;
    switch (mode) {
        case fault_mode::eio:
        case fault_mode::enospc:
        case fault_mode::eacces:
            if (mode == fault_mode::enospc && k != k_write && k != k_stdout && k != k_pwrite) break;
            if (mode == fault_mode::eacces && k != k_open && k != k_mkostemp && k != k_mkdtemp &&
                k != k_rename && k != k_unlinkat)
                break;
            log_fault(k, "fails", f, name);
            return mode == fault_mode::eio ? EIO : mode == fault_mode::enospc ? ENOSPC : EACCES;
        case fault_mode::eintr:
            log_fault(k, "harmless", f, name);
            return EINTR;
        case fault_mode::short_io:
            if (k != k_read && k != k_write && k != k_stdout && k != k_pread && k != k_pwrite)
                break;
            log_fault(k, "harmless", f, name);
            if (c->n > 1) c->n /= 2;
            return 0;
        case fault_mode::eof:
            if (k != k_read && k != k_pread) break;
            log_fault(k, "hidden", f, name);
            c->result = 0;
            return -1;
        case fault_mode::noseek: {
            if (k != k_lseek) break;
            log_fault(k, "hidden", f, name);
            // Where the call would have gone, while the file stays where it is.
            off_t base = 0;
            if (c->whence == SEEK_CUR) base = ::lseek(c->fd, 0, SEEK_CUR);
            struct stat sb;
            if (c->whence == SEEK_END && ::fstat(c->fd, &sb) == 0) base = sb.st_size;
            c->result = base + c->offset;
            return -1;
        }
        case fault_mode::enolck:
            if (k != k_flock) break;
            log_fault(k, "fails", f, name);
            return ENOLCK;
        case fault_mode::none:
        case fault_mode::full:
            break;
    }
    return 0;
}

// The disk of the mode full: room for fault_at bytes of the file named.
int fill(sectreg_call* c, const tracked_fd* f) {
    if (mode != fault_mode::full || ::fnmatch(fault_file, f->name, 0) != 0) return 0;
    const off_t at = ::lseek(c->fd, 0, SEEK_CUR);
    if (at < 0 || static_cast<unsigned long>(at) + c->n <= static_cast<unsigned long>(fault_at))
        return 0;
    const size_t fits = at < fault_at ? static_cast<size_t>(fault_at - at) : 0;
    if (fits > 0) {
        c->n = fits;
        return 0;
    }
    log_fault(k_write, "fails", f);
    return ENOSPC;
}

// The kind a call is counted as, or -1 when it is not counted.
int kind_of(const sectreg_call* c) {
    switch (c->kind) {
        case sectreg_open:
            return counted_path(c->dir, c->name) ? k_open : -1;
        case sectreg_write:
            return c->fd == 1 ? k_stdout : tracked(c->fd) ? k_write : -1;
        case sectreg_rename:
            return relative_here(c->dir, c->name) ? k_rename : -1;
        case sectreg_unlink:
            return relative_here(c->dir, c->name) ? k_unlinkat : -1;
        case sectreg_mkostemp:
            return relative_here(c->dir, c->name) ? k_mkostemp : -1;
        case sectreg_mkdtemp:
            return k_mkdtemp;
        case sectreg_fstatat:
            return relative_here(c->dir, c->name) ? k_fstatat : -1;
        default:
            break;
    }
    if (!tracked(c->fd)) return -1;
    switch (c->kind) {
        case sectreg_read:
            return k_read;
        case sectreg_close:
            return k_close;
        case sectreg_lseek:
            return k_lseek;
        case sectreg_fsync:
            return k_fsync;
        case sectreg_ftruncate:
            return k_ftruncate;
        case sectreg_fstat:
            return k_fstat;
        case sectreg_fchown:
            return k_fchown;
        case sectreg_fchmod:
            return k_fchmod;
        case sectreg_flock:
            return k_flock;
        case sectreg_fcntl:
            return k_fcntl;
        case sectreg_pread:
            return k_pread;
        case sectreg_pwrite:
            return k_pwrite;
        default:
            return -1;
    }
}

// The counts of the run, once it ends; after the program's own closings at its exit, since
// a library's destructors run after those of the program.
__attribute__((destructor)) void write_counts() {
    set_up();
    for (int k = 0; k < kinds; ++k) log_line("count %s %ld", kind_names[k], counts[k].load());
}

}  // namespace

extern "C" {

int sectreg_files_fault(sectreg_call* c) {
    set_up();
    const int k = kind_of(c);
    if (k < 0) return 0;
    const tracked_fd* f = k == k_stdout ? nullptr : tracked(c->fd) ? &fds[c->fd] : nullptr;
    if (k == k_write) {
        if (const int full = fill(c, f)) return full;
    }
    int r = 0;
    if (hit(k, f ? f->name : c->name)) r = act(k, c, f);
    if (k == k_close && r == 0) fds[c->fd].on = false;
    if (k == k_close && r != 0) fds[c->fd].on = false;  // released whatever the outcome
    if ((k == k_write || k == k_pwrite) && r == 0 && c->n > 0) fds[c->fd].written = true;
    return r;
}

void sectreg_files_opened(int fd, int dir, const char* name, int flags) {
    set_up();
    // A number the system gives again is another file's now, counted or not.
    if (fd >= 0 && fd < max_fd) fds[fd].on = false;
    if (flags & O_DIRECTORY) return;
    if (name && name[0] != '/' && dir != AT_FDCWD) {
        char in_other[96];
        std::snprintf(in_other, sizeof in_other, "@%s", name);
        track(fd, flags, in_other);
        return;
    }
    if (!counted_path(dir, name)) return;
    track(fd, flags, name);
    log_line("open %s", name);
}

}  // extern "C"
