// Folders and stand-ins for whole runs of the register program.
#pragma once

#include <sys/stat.h>

#include <string>

#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace testing_support {

// A folder for a run that has nothing to do: the data files are there and empty, so the
// operations build and list an empty register and answer no queries, with no trace lines.
struct empty_run_dir : scratch_dir {
    empty_run_dir() {
        for (const char* f : fixtures::data_files) write(f, "");
    }
};

// An editor stand-in: records its folder and arguments, the terminal mode and, when its
// standard output is a file, that file as far as it has been written (read through a
// descriptor of its own, opened anew from the start).
inline void make_recorder(const scratch_dir& dir, const std::string& name) {
    const std::string out = dir.file(name + ".out");
    dir.write(name, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >" +
                        sh_quote(out) + "\nstty -g >" + sh_quote(out + ".stty") +
                        " 2>/dev/null\n[ -f /dev/fd/1 ] && cat /dev/fd/3 3>&1 >" +
                        sh_quote(out + ".stdout") + "\nexit 9\n");
    ::chmod(dir.file(name).c_str(), 0755);
}

}  // namespace testing_support
