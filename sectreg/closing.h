// The last step of a run: the closing question and the report in the editor.
#pragma once

// Writes the question (code page 866) to the standard output; when that is not the terminal
// while there is one, the console shows it as well, from the left edge of the next row.
void ask(const char* question);

// Opens the report in the user's editor. On a UTF-8 terminal the editor gets a UTF-8 copy
// with LF line ends, "l7_out.txt" in a private temporary folder; an edit of it is written back
// over the report in code page 866 with CR LF, by a new file renamed over the old one. When
// the edit cannot be written back (a character code page 866 cannot hold, a failed write) the
// report stays as it was, the copy is kept and the console says where it is; otherwise the
// folder goes. On any other terminal, or without one, the editor opens the report itself.
void open_report(const char* name);
