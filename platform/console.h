// The console: the screen of the controlling terminal, written to directly and never through
// the standard output. It keeps a current text attribute (bits 0-3 foreground, 4-6 background,
// 7 blink) as the text screen does. Without a controlling terminal the text goes to the
// standard error as raw code page 866 bytes, without colour or cursor codes. Tests can put a
// screen in memory in its place.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Colour numbers of the 16-colour text palette that the programs use.
enum colour { green = 2, light_grey = 7, light_red = 12 };

// Every cell blank, cursor to the top left corner (nothing without a terminal, and nothing on
// a terminal that takes no control sequences: TERM dumb or unset). There the console writes
// only text, LF as a plain line end, and no colours.
void clear();

// The attribute becomes (attribute AND 0x70) OR (c AND 0x8F): foreground and blink from c.
void textcolor(int c);
unsigned char attribute();

// Writes code page 866 text at the cursor: CR to the left column, LF one row down in the same
// column (scrolling at the bottom), BEL rings, BS one column left; every other byte, TAB and ESC
// included, is drawn as its glyph in the current colour.
void write(std::string_view cp866);

// The rows of a line of the program's own, in code page 866, broken between words so that no
// row reaches the right edge of an 80-column screen (a word longer than a row is cut at its
// edge); the rows are joined by CR LF, with none after the last.
std::string fitted(std::string_view cp866);

// To the left edge of a row of its own: on the terminal one line end where the cursor is not
// at the left edge already; on the standard error (where what came before is not known) a
// line end; on the screen in memory, as on the terminal.
void new_row();

// One line of the program's own, fitted, ended with CR LF: on the terminal from the left edge
// of a row of its own (end_line first), elsewhere where the text before it ended.
void line(std::string_view cp866);

// When the cursor of the terminal is not at its left edge, one line end ("\r\n") to the
// terminal, so that whatever comes next (the shell's prompt) starts on a line of its own.
// Runs by itself at the end of the process (atexit) once the console has opened the terminal;
// nothing without a terminal.
void end_line();

// An 80 x 25 text screen in memory that follows the same rules, wrapping at the right edge.
struct screen {
    static constexpr int cols = 80, rows = 25;
    struct cell {
        unsigned char ch;
        unsigned char attr;
    };
    cell cells[rows][cols];
    int row = 0, col = 0;
    unsigned char attr;

    explicit screen(unsigned char start_attr = 7);
    void clear();
    void put(unsigned char b);
    // The bytes of one row, trailing blanks removed.
    std::string text(int r) const;
};

// From now on, without a terminal the console's text goes nowhere rather than to the standard
// error (which is then a file the program must not write into).
void keep_off_standard_error();

// While set, the console is this screen; nullptr goes back to the real console.
void use_screen(screen* s);

}  // namespace console
