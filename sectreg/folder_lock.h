// One run per folder. A run holds an exclusive lock on its folder from before it touches any
// file until the process ends, so that a second run cannot mix its report and register into
// those of the first; the report's own lock covers a second run that reaches the folder by
// another path, where a folder's lock is not passed on. A view of the folder that passes on
// no locks at all (a FUSE view, some network file systems) still shares its files: so the run
// also creates a lock file in the folder, exclusively, and removes it when it ends.
#pragma once

#include <string>

#include "platform/files.h"

// Locks the current folder for this process: taken; busy when another process holds the
// lock (errno says so); unavailable where the file system cannot lock it at all, or the
// folder cannot be opened (the run then goes on without it). The lock is never given back: it
// ends with the process, also while the run waits at its closing question or in the editor,
// which does not inherit it.
files::lock_result lock_folder();

// The lock file of the folder, and what it holds: "pid host boot" of the run that made it.
inline constexpr const char* lock_file_name = "sectreg.lock";

struct lock_file_result {
    enum kind {
        taken,       // made by this run
        taken_over,  // left by a run that is gone (same host and boot, no such process): made anew
        busy,        // another run's, going on or not known to be gone
        failed,      // cannot be made for another reason (error says why): the run goes on
    } how = failed;
    int error = 0;
    std::string holder;         // for busy and taken_over: what the file said, "pid host boot"
    bool gone_unknown = false;  // busy: its run may be gone, but that cannot be known here
};

// Creates the lock file exclusively and has it removed when the process ends (at exit, at a
// stop, and by an ending signal); one left by a run that is known to be gone is taken over.
lock_file_result take_lock_file();
