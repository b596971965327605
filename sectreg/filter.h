// Trimming of names: every name that enters the program passes through filter_.
#pragma once

#include <cstddef>

// Removes blanks around the NUL-terminated text a, in place: spaces and tabs at the front;
// spaces, tabs and line feeds at the back. With debug non-zero, writes the trace line
// «Применение фильтра: "<before>" => "<after>"» to the standard output.
void filter_(char* a, int debug);
// The same for a text whose length is known: a[length] is its NUL, and it holds no other.
void filter_(char* a, std::size_t length, int debug);
// The data-file reader's form of it, at every name: the usual name, without a blank at either
// end and with the trace off, is left as it is right here.
inline void filter_name(char* a, std::size_t length, int debug) {
    // Every blank is at most ' '.
    if (!debug && length > 0 && static_cast<unsigned char>(a[0]) > ' ' &&
        static_cast<unsigned char>(a[length - 1]) > ' ')
        return;
    filter_(a, length, debug);
}
