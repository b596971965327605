// The last step of a run: the closing question and the report in the editor.
#pragma once

// Writes the question (code page 866) to the standard output; when that is not the terminal
// while there is one, the console shows it as well, from the left edge of the next row.
void ask(const char* question);

// Notes, once the report is closed, the file the run wrote under name: an edit replaces only
// that file, and only while it is as the run left it.
void report_written(const char* name);

// Opens the report in the user's editor (see editor::open for which one). On a UTF-8 terminal
// the editor gets a UTF-8 copy with LF line ends, under the report's name in a private
// temporary folder, with a UTF-8 LC_CTYPE where the user's locale is C or POSIX. The copy
// comes back over the report, in code page 866 with CR LF, only when the editor ended with
// status 0, the copy is still a regular file of the runner's, every character of it has a
// place in code page 866, and the report is still the file the run wrote: by a new file
// renamed over it, or, where the new file could not keep the report's owner or the report
// has other links, written into the report itself and flushed to the disk. Whenever an edit
// is not taken back the report stays as it was, the copy is kept and one console line says
// where it is and why; otherwise the folder goes. When no copy can be made, on any other
// terminal, and without a terminal, the editor opens the report itself.
void open_report(const char* name);
