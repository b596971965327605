// One run per folder: a run holds an exclusive lock on its folder from before it touches
// any file until the process ends, so that a second run cannot mix its report and register
// into those of the first. No file is created for it.
#pragma once

// Locks the current folder for this process. False if another process holds the lock;
// true when the lock is taken, and also where the file system cannot lock at all (the run
// then goes on without it). The lock is never given back: it ends with the process, also
// while the run waits at its closing question or in the editor, which does not inherit it.
bool lock_folder();
