// Start-up of both programs.
#pragma once

namespace platform {

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later can take the place of the standard input or output. Also makes a write
// to a pipe nobody reads any more, or past the file-size limit, fail with an error (EPIPE,
// EFBIG) instead of ending the program, so that each writer handles it as it handles a full
// disk: SIGPIPE and SIGXFSZ are ignored from here on.
void open_standard_fds();

// Whether sig (SIGPIPE or SIGXFSZ) was already ignored when the program started, so that a
// program started from here gets it the way this one did.
bool ignored_at_start(int sig);

}  // namespace platform
