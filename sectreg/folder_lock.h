// One run per folder: a run holds an exclusive lock on its folder from before it touches
// any file until the process ends, so that a second run cannot mix its report and register
// into those of the first. No file is created for it. (The report's own lock covers a second
// run that reaches the folder by another path, where a folder's lock is not passed on.)
#pragma once

#include "platform/files.h"

// Locks the current folder for this process: taken; busy when another process holds the
// lock (errno says so); unavailable where the file system cannot lock it at all, or the
// folder cannot be opened (the run then goes on without it). The lock is never given back: it
// ends with the process, also while the run waits at its closing question or in the editor,
// which does not inherit it.
files::lock_result lock_folder();
