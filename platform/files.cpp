/*
 * Runs system calls on files through a common path: a record of the call is built, the hook
 * sectreg_files_fault may fail it or answer for it, and otherwise the call is made, again where an
 * interruption is to be hidden. Whole reads and writes loop over partial ones, and the folder
 * functions are built from the same wrappers. A failure leaves its reason in errno; in several
 * functions errno 0 marks one that is no system error, such as an early end of file. The state
 * kept here is the table of functions for an abrupt end, which a signal handler may walk at any
 * moment.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace files {

namespace {
// The one retry loop: calls f until it is not interrupted.
template <class F>
auto retried(F f) {
    for (;;) {
        const auto r = f();
        // errno is looked at only after a negative result, since a call that succeeds may leave an
        // old EINTR there.
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The hook's answer for a call (see sectreg_files_fault): 0 to make it.
int fault(sectreg_call& c) { return sectreg_files_fault ? sectreg_files_fault(&c) : 0; }

sectreg_call call_on(sectreg_call_kind kind, int fd, std::size_t n = 0) {
    // The descriptor and the folder with its name exclude each other: here the name is null, in
    // call_at the descriptor is -1.
    return {kind, fd, AT_FDCWD, nullptr, n, 0, 0, 0};
}
sectreg_call call_at(sectreg_call_kind kind, int dir, const char* name) {
    return {kind, -1, dir, name, 0, 0, 0, 0};
}

// Makes the call make(c) unless the hook fails it (errno set, -1) or passes it off as done.
template <class R, class F>
R made(sectreg_call c, F make) {
    // A positive answer is an errno value, a negative one means that c.result stands for the
    // call's result. An answer of EINTR inside retried therefore leads to another round, in which
    // the hook is asked again.
    const int f = fault(c);
    if (f > 0) {
        errno = f;
        return static_cast<R>(-1);
    }
    if (f < 0) return static_cast<R>(c.result);
    // The hook had a pointer to c, so make must take the count from it: a hook that lowers n from
    // 100 to 10 gets a partial read or write. c is a copy, so the change lasts for this one call.
    return make(c);
}

// A call that gives 0 when it succeeds (made unless the hook answers for it): whether it did.
template <class F>
bool done(sectreg_call c, F make) {
    return made<int>(c, [&](const sectreg_call&) { return make(); }) == 0;
}
// The same, made again while it is interrupted.
template <class F>
bool done_retried(sectreg_call c, F make) {
    return retried([&] { return made<int>(c, [&](const sectreg_call&) { return make(); }); }) == 0;
}

void opened(int fd, int dir, const char* name, int flags) {
    // Reports only descriptors that were really given, with the caller's flags, without the
    // O_CLOEXEC that open_at adds.
    if (fd >= 0 && sectreg_files_opened) sectreg_files_opened(fd, dir, name, flags);
}
}  // namespace

int open(const char* path, int flags, mode_t mode) { return open_at(AT_FDCWD, path, flags, mode); }

int open_at(int dir, const char* name, int flags, mode_t mode) {
    const int fd = retried([&] {
        return made<int>(call_at(sectreg_open, dir, name), [&](const sectreg_call&) {
            // O_CLOEXEC keeps the descriptor out of programs started later, unless it is
            // duplicated for them on purpose.
            return ::openat(dir, name, flags | O_CLOEXEC, mode);
        });
    });
    opened(fd, dir, name, flags);
    return fd;
}

ssize_t read_some(int fd, void* buf, std::size_t n) {
    return retried([&] {
        return made<ssize_t>(call_on(sectreg_read, fd, n),
                             [&](const sectreg_call& c) { return ::read(fd, buf, c.n); });
    });
}

bool read_all_at(int fd, void* buf, std::size_t n, off_t offset) {
    auto* p = static_cast<char*>(buf);
    // Each round asks for what is still missing: of 10 bytes at offset 100, a read of 4 leaves 6
    // to be read at 104. With n at 0 no call is made and the result is true.
    while (n > 0) {
        const ssize_t r = retried([&] {
            sectreg_call c = call_on(sectreg_pread, fd, n);
            c.offset = offset;
            return made<ssize_t>(
                c, [&](const sectreg_call& k) { return ::pread(fd, p, k.n, offset); });
        });
        if (r <= 0) {
            // The end of the file came before n bytes did. errno 0 tells this from a read error;
            // the buffer then holds the part that was read.
            if (r == 0) errno = 0;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += r;
    }
    return true;
}

namespace {

// All n bytes: at offset where it is not negative, else at the file's position; false when a
// write fails or takes nothing (errno ENOSPC for the latter).
bool write_whole(int fd, const char* p, std::size_t n, off_t offset) {
    while (n > 0) {
        const ssize_t w = retried([&] {
            // The sign of offset chooses the call throughout: it starts at -1 for the file's own
            // position and is never advanced then, so it cannot turn into a real offset half way.
            sectreg_call c = call_on(offset < 0 ? sectreg_write : sectreg_pwrite, fd, n);
            if (offset >= 0) c.offset = offset;
            return made<ssize_t>(c, [&](const sectreg_call& k) {
                return offset < 0 ? ::write(fd, p, k.n) : ::pwrite(fd, p, k.n, offset);
            });
        });
        if (w < 0) return false;
        // Going on after a write that takes nothing could loop for ever, as n would not shrink.
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        if (offset >= 0) offset += w;
    }
    return true;
}

}  // namespace

bool write_all(int fd, const void* buf, std::size_t n) {
    return write_whole(fd, static_cast<const char*>(buf), n, -1);
}

bool write_all_at(int fd, const void* buf, std::size_t n, off_t offset) {
    return write_whole(fd, static_cast<const char*>(buf), n, offset);
}

bool set_blocking(int fd) {
    return done(call_on(sectreg_fcntl, fd), [&] {
        // Both fcntl calls count as one for the hook. Only O_NONBLOCK is cleared, the other flags
        // are written back as read, and a descriptor that blocks already is left alone.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) return -1;
        return flags & O_NONBLOCK ? ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) : 0;
    });
}

off_t seek(int fd, off_t offset, int whence) {
    sectreg_call c = call_on(sectreg_lseek, fd);
    c.offset = offset;
    c.whence = whence;
    return made<off_t>(c, [&](const sectreg_call&) { return ::lseek(fd, offset, whence); });
}

bool sync(int fd) {
    return done_retried(call_on(sectreg_fsync, fd), [&] { return ::fsync(fd); });
}

bool truncate(int fd, off_t length) {
    return done_retried(call_on(sectreg_ftruncate, fd), [&] { return ::ftruncate(fd, length); });
}

bool stat_fd(int fd, struct stat& st) {
    return done(call_on(sectreg_fstat, fd), [&] { return ::fstat(fd, &st); });
}

bool stat_at(int dir, const char* name, struct stat& st, bool follow) {
    return done(call_at(sectreg_fstatat, dir, name),
                [&] { return ::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW); });
}

bool close(int fd) {
    // Released whatever the outcome, as the system does; an interruption counts as closed.
    sectreg_call c = call_on(sectreg_close, fd);
    const int f = fault(c);
    // Made even when the hook fails the call, so that a simulated error leaks no descriptor. It is
    // not retried: after an interruption the number may already belong to another file. The hook's
    // error is set afterwards, or the real close could overwrite it.
    const int r = ::close(fd);
    if (f > 0) errno = f;
    return f > 0 ? f == EINTR : r == 0 || errno == EINTR;
}

bool rename_at(int from_dir, const char* from, int to_dir, const char* to) {
    return done(call_at(sectreg_rename, from_dir, from),
                [&] { return ::renameat(from_dir, from, to_dir, to); });
}

bool unlink_at(int dir, const char* name, bool folder) {
    return done(call_at(sectreg_unlink, dir, name),
                [&] { return ::unlinkat(dir, name, folder ? AT_REMOVEDIR : 0); });
}

bool chown_fd(int fd, uid_t owner, gid_t group) {
    return done(call_on(sectreg_fchown, fd), [&] { return ::fchown(fd, owner, group); });
}

bool chmod_fd(int fd, mode_t mode) {
    return done(call_on(sectreg_fchmod, fd), [&] { return ::fchmod(fd, mode); });
}

int temp_file(std::string& path_template) {
    const int fd = retried([&] {
        return made<int>(
            call_at(sectreg_mkostemp, AT_FDCWD, path_template.c_str()),
            [&](const sectreg_call&) { return ::mkostemp(path_template.data(), O_CLOEXEC); });
    });
    // mkostemp has by now replaced the X's in the caller's string, so the name reported is the
    // real one.
    opened(fd, AT_FDCWD, path_template.c_str(), O_RDWR | O_CREAT | O_EXCL);
    return fd;
}

bool names_in(int dir, std::vector<std::string>& names) {
    // Opening "." gives a descriptor with a reading position of its own and leaves dir to the
    // caller. fdopendir takes it over, and closedir then closes it; only when fdopendir fails is
    // it closed here.
    const int fd = open_at(dir, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    names.clear();
    bool ok = true;
    for (;;) {
        // readdir gives null both at the end and on an error, and leaves errno alone at the end,
        // so it has to be cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return ok;
}

namespace {
bool empty_folder_at(int dir, int depth) {
    std::vector<std::string> names;
    // The names are collected before anything is removed, so that the removals do not disturb the
    // reading of the folder.
    if (!names_in(dir, names)) return false;
    bool all = true;
    for (const auto& n : names) {
        if (unlink_at(dir, n.c_str())) continue;
        // Only a folder is opened, and only one that is no link: nothing outside is reached.
        const int sub = errno == EISDIR && depth < 32
                            ? open_at(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW)
                            : -1;
        if (sub < 0) {
            all = false;
            continue;
        }
        // The call stands before "&& all", as in the removal below; the other way round, one
        // earlier failure would skip the rest of the work. The subfolder must be emptied before it
        // can be removed.
        all = empty_folder_at(sub, depth + 1) && all;
        close(sub);
        all = unlink_at(dir, n.c_str(), true) && all;
    }
    return all;
}
}  // namespace

bool empty_folder(int dir) { return empty_folder_at(dir, 0); }

namespace {
// Filled before the count is raised, so that a handler that runs in between sees only
// functions that are whole.
void (*volatile at_ending[4])() = {};
volatile sig_atomic_t endings = 0;
}  // namespace

void at_abrupt_end(void (*f)()) {
    // A function registered twice runs once. The table holds four; further ones are not taken.
    for (sig_atomic_t i = 0; i < endings; ++i)
        if (at_ending[i] == f) return;
    if (endings == sizeof at_ending / sizeof at_ending[0]) return;
    at_ending[endings] = f;
    endings = endings + 1;
}

void abrupt_end() {
    // The last one registered runs first. The handler in editor.cpp calls this, so the functions
    // must keep to async-signal-safe calls.
    for (sig_atomic_t i = endings; i > 0; --i) at_ending[i - 1]();
}

lock_result lock(int fd) {
    // LOCK_NB makes flock return at once with EWOULDBLOCK when another holds the lock, instead of
    // waiting.
    if (done_retried(call_on(sectreg_flock, fd), [&] { return ::flock(fd, LOCK_EX | LOCK_NB); }))
        return lock_result::taken;
    return errno == EWOULDBLOCK ? lock_result::busy : lock_result::unavailable;
}

bool safe_folder(const std::string& folder, std::string& real, std::string& unsafe) {
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return false;
    real = resolved;
    const uid_t me = ::geteuid();
    // From the top down: a folder others may write in could have the rest renamed.
    for (std::size_t end = 0; end != std::string::npos;) {
        // Each round takes one more part of the path: "/var/tmp" gives "/var", then, with no slash
        // left, the whole path, after which the loop ends.
        end = real.find('/', end + 1);
        const std::string at = real.substr(0, end);  // real is absolute: never empty
        struct stat st;
        if (!stat_at(AT_FDCWD, at.c_str(), st, false)) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        const bool owned = st.st_uid == 0 || st.st_uid == me;
        const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // The sticky bit lets a folder that others write in pass, since they cannot rename or
        // remove entries they do not own: root's folder of mode 1777 passes, one of mode 0777 does
        // not. errno 0 with unsafe set tells the caller of this case.
        if (!owned || (others_write && !(st.st_mode & S_ISVTX))) {
            unsafe = at;
            errno = 0;
            return false;
        }
    }
    return true;
}

int private_folder(const char* prefix, std::string& path, std::vector<std::string>& passed_over) {
    std::vector<std::string> places;
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored.
    if (tmp && *tmp == '/') places.push_back(tmp);
    places.push_back("/tmp");
    // Only a place that is not safe is passed over; one that fails otherwise (missing, full,
    // not writable) ends the search with its reason.
    for (const auto& place : places) {
        std::string real, unsafe;
        if (!safe_folder(place, real, unsafe)) {
            if (errno != 0) return -1;
            passed_over.push_back(place);
            continue;
        }
        // The root is dropped here because a slash follows: "/" gives "/name-XXXXXX", "/tmp" gives
        // "/tmp/name-XXXXXX" for the prefix "name".
        std::string t = real == "/" ? "" : real;
        t += '/';
        t += prefix;
        t += "-XXXXXX";
        if (!done(call_at(sectreg_mkdtemp, AT_FDCWD, t.c_str()),
                  [&] { return ::mkdtemp(t.data()) ? 0 : -1; }))
            return -1;
        const int fd = open(t.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (fd < 0) {
            // rmdir may change errno, and the caller needs the reason why the open failed.
            const int error = errno;
            ::rmdir(t.c_str());
            errno = error;
            return -1;
        }
        path = t;
        return fd;
    }
    // Every place was passed over, and passed_over names them; errno 0 tells this from a failed
    // call.
    errno = 0;
    return -1;
}

}  // namespace files
