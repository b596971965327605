// The file-system calls of both programs, each written once: an interrupted call (EINTR) is
// retried here and nowhere else, descriptors are opened close-on-exec, and a failure leaves
// the system's reason in errno for the caller. Nothing above this layer calls the system's
// file functions itself, so fault injection and a port need only this seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The seam's hook for faults. A library loaded in front of the program (the tests' fault
// library) may define sectreg_files_fault: every call of this layer asks it first, and it may
// make the call fail or move fewer bytes; a program without one makes its calls as they are.
extern "C" {
enum sectreg_call_kind {
    sectreg_open,       // open or open_at; name is the path given, dir its folder (AT_FDCWD)
    sectreg_read,       // read_some; n the bytes asked for
    sectreg_write,      // write_all, each write; n the bytes asked for
    sectreg_pread,      // read_all_at, each pread
    sectreg_close,      // close: made whatever the answer, as the system releases it anyway
    sectreg_lseek,      // seek: offset and whence
    sectreg_fsync,      // sync
    sectreg_ftruncate,  // truncate
    sectreg_fstat,      // stat_fd
    sectreg_rename,     // rename_at: name and dir the old name's
    sectreg_unlink,     // unlink_at, files and folders
    sectreg_fchown,     // chown_fd
    sectreg_fchmod,     // chmod_fd
    sectreg_mkostemp,   // temp_file: name the template
    sectreg_mkdtemp,    // private_folder: name the template
    sectreg_flock,      // lock
    sectreg_fstatat,    // stat_at: name in dir
    sectreg_fcntl,      // set_blocking
    sectreg_pwrite,     // write_all_at, each pwrite
};

struct sectreg_call {
    int kind;  // a sectreg_call_kind
    int fd;    // the descriptor the call is on, or -1
    int dir;   // the folder a name is in (AT_FDCWD: the current one)
    const char* name;
    std::size_t n;  // bytes asked for: the hook may lower it
    long long offset;
    int whence;
    long long result;  // what a call passed off as done gives
};

// 0: make the call; an errno value: fail it with that; -1: pass it off as done, giving result,
// without making it.
int sectreg_files_fault(sectreg_call* call) __attribute__((weak));
// After an open (open, open_at, temp_file) gave fd.
void sectreg_files_opened(int fd, int dir, const char* name, int flags) __attribute__((weak));
}

namespace files {

// open(2) / openat(2) with O_CLOEXEC added; -1 on failure.
int open(const char* path, int flags, mode_t mode = 0666);
int open_at(int dir, const char* name, int flags, mode_t mode = 0666);

// One read of at most n bytes: the count, 0 at the end of the file, -1 on an error.
ssize_t read_some(int fd, void* buf, std::size_t n);
// All n bytes; false when a write fails or takes nothing (errno ENOSPC for the latter).
bool write_all(int fd, const void* buf, std::size_t n);
// All n bytes from offset on, written without moving the file's position; false as for
// write_all.
bool write_all_at(int fd, const void* buf, std::size_t n, off_t offset);
// All n bytes from offset on, read without moving the file's position; false when a read
// fails or the file ends first (errno 0 for the latter).
bool read_all_at(int fd, void* buf, std::size_t n, off_t offset);

// Clears O_NONBLOCK on fd (opened without waiting, used with waiting); false on failure.
bool set_blocking(int fd);

// lseek(2); -1 on failure.
off_t seek(int fd, off_t offset, int whence);
bool sync(int fd);
bool truncate(int fd, off_t length);
bool stat_fd(int fd, struct stat& st);
// stat of name in dir (AT_FDCWD: the current folder); without following a final symbolic
// link when follow is false.
bool stat_at(int dir, const char* name, struct stat& st, bool follow = true);
// close(2); an interruption counts as closed (the descriptor is gone on Linux either way).
bool close(int fd);

bool rename_at(int from_dir, const char* from, int to_dir, const char* to);
// Removes a file, or an empty folder when folder is true.
bool unlink_at(int dir, const char* name, bool folder = false);

// fchown(2) and fchmod(2).
bool chown_fd(int fd, uid_t owner, gid_t group);
bool chmod_fd(int fd, mode_t mode);
// A new file of mode 0600 from a path ending in XXXXXX, which becomes its name (mkostemp(3));
// -1 on failure.
int temp_file(std::string& path_template);
// The names in the folder dir ("." and ".." left out), into names; false when it cannot be
// read.
bool names_in(int dir, std::vector<std::string>& names);

// Removes everything in the folder dir, folders within it too, never following a link out of
// it; false when something is left.
bool empty_folder(int dir);

// A function that removes what the process must not leave behind (async-signal-safe), for
// the ends that skip the exit handlers: the handlers of the ending signals (the key wait's,
// the editor's, the lock file's) and a stop that ends at once call abrupt_end before they
// end, which calls each function given, the last given first. At most four are kept (the
// lock file, the queries' temporary file); one given again is not added twice.
void at_abrupt_end(void (*f)());
void abrupt_end();

// An exclusive lock of the whole file or folder, not waiting for it.
enum class lock_result {
    taken,
    busy,         // another process holds it
    unavailable,  // the file system gives no locks here (errno says why)
};
lock_result lock(int fd);

// Whether no other user can move an entry of folder aside or put another in its place: every
// folder on its real path is owned by root or the user and writable by others only with the
// sticky bit. The real path goes to real; where it is not safe, the first folder that is not
// goes to unsafe (and errno is 0), or the path cannot be resolved (errno says why).
bool safe_folder(const std::string& folder, std::string& real, std::string& unsafe);

// A new folder of the user's own (mode 0700) named prefix-XXXXXX in the first safe folder
// (safe_folder) of $TMPDIR (an absolute path) and /tmp, the system's own: its real path goes
// to path and a descriptor of it is returned, opened without following a link; -1 when none
// is made. The places passed over as unsafe are added to passed_over; where none was safe,
// errno is 0.
int private_folder(const char* prefix, std::string& path, std::vector<std::string>& passed_over);

}  // namespace files
