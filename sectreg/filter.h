// Trimming of names: every name that enters the program passes through filter_.
#pragma once

// Removes blanks around the NUL-terminated text a, in place: spaces and tabs at the front;
// spaces, tabs and line feeds at the back. With debug non-zero, writes the trace line
// «Применение фильтра: "<before>" => "<after>"» to the standard output.
void filter_(char* a, int debug);
