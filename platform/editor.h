// Opening a file in the user's text editor.
#pragma once

namespace editor {

// Writes out the buffered standard output, then runs the user's editor ($VISUAL, else $EDITOR,
// else vi) on file through /bin/sh, so that the editor setting may hold arguments while the
// file name is never read by the shell. Waits for it; its result and any failure to start it
// are not looked at.
void open(const char* file);

}  // namespace editor
