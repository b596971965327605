// Single keys from the keyboard, read without echo and without signal keys (Ctrl-C is an
// ordinary key). A terminal is put into that mode only for the read and restored right after,
// also when a signal ends the program during the read. Ctrl-Z suspends the program as in any
// full-screen program where a shell can resume it: the terminal gets its own settings back
// while the program is stopped, and the wait goes on without echo once it is resumed.
// Signals that were ignored when the program started stay ignored during the wait.
#pragma once

namespace keys {

// One key code (0-255) from the standard input, or -1 when the input has ended. When the
// standard input is not a terminal, its bytes are the keys.
int read_key();

// Waits for one key; returns at once when the input has ended.
void wait_key();

// One key from the controlling terminal, or from the standard input when there is none;
// the rest of a key that sends several codes (cursor and function keys) is read and dropped,
// so that it does not reach the next program. -1 when the input has ended.
int read_terminal_key();

}  // namespace keys
