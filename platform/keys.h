// Single keys from the keyboard, read without echo and without signal keys.
#pragma once

namespace keys {

// One key code (0-255) from the standard input, or -1 when the input has ended. A terminal
// is put into raw mode only for the read and restored right after.
int read_key();

// Waits for one key; returns at once when the input has ended.
void wait_key();

}  // namespace keys
