// Opening a file in the user's text editor.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace editor {

// How the editor ended.
enum class end {
    exited,       // code is its exit status
    killed,       // code is the signal that ended it
    not_started,  // none of the editors could be started
};

struct outcome {
    end how = end::not_started;
    int code = 0;
    // The editors tried, in order, as "VISUAL=setting, EDITOR=setting, editor, vi".
    std::string tried;
};

struct settings {
    // "NAME=value" entries the editor gets in place of the program's own NAME (or besides
    // them); the rest of the environment is the program's.
    std::vector<std::string> environment;
    // When SIGHUP or SIGTERM ends the program while the editor runs, these bytes are written
    // to farewell_fd as they are, after the editor (the program's child: the editor itself,
    // or the shell running a setting with shell syntax of its own) has been sent the same
    // signal and has ended, or two seconds have passed.
    int farewell_fd = -1;
    std::string farewell;
    // Whether the file is still as it was given: a shell's 126 or 127 (not found, not
    // runnable) counts as "not started" only while it is, so that an edit made by an editor
    // that then ends so is never passed over. Unset: always.
    std::function<bool()> untouched;
    // From the editor's end on, the ending signals (INT, QUIT, TERM, HUP) are held: the
    // caller's work on the edit is not cut in half, and they take effect at release_ending.
    bool hold_ending = false;
};

// Lets the ending signals that a hold_ending kept back take effect (an ending one ends the
// program here, by its own action).
void release_ending();

// Writes out the buffered standard output, then runs the user's editor on file and waits for
// it. The editor is the first of these that can be started: $VISUAL, then $EDITOR (each run
// by /bin/sh, so that the setting may hold arguments while the file name is never read by
// the shell; an empty one counts as unset, and the shell's 126 or 127, not found or not
// runnable, as not started while the file is untouched; a plain command replaces the shell), then
// the programs editor and vi found on the PATH. When a terminal is there but the standard input,
// output or error is not it, the editor gets the terminal for all three.
outcome open(const char* file, const settings& how = {});

}  // namespace editor
