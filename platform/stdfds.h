// Start-up of both programs.
#pragma once

namespace platform {

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later can take the place of the standard input or output.
void open_standard_fds();

}  // namespace platform
