// The terminal form of code page 866 text and the console's cursor rules.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/cp866.h"
#include "platform/term.h"

namespace {

TEST(TerminalText, Utf8GlyphsAndKeptControls) {
    term::use_charset(true);
    struct conv_case {
        std::string in;
        std::uint32_t keep;
        std::string out;
    };
    const conv_case cases[] = {
        // An escape sequence in data cannot reach the terminal: ESC shows as its arrow.
        {"\x1b[2J\x1b[31mX", term::stdout_controls, "←[2J←[31mX"},
        {"\x9b"
         "1m",
         term::stdout_controls, "Ы1m"},  // 0x9B is a letter here, never CSI
        {"Чемодан ╔═╗"_cp, term::stdout_controls, "Чемодан ╔═╗"},
        {std::string("ёЁ№"_cp) + "\xFF", term::stdout_controls, "ёЁ№\u00A0"},
        {std::string("\x00\x01\x07\x7F", 4), term::stdout_controls, " ☺\a⌂"},
        {"a\tb\r\n\b\a", term::stdout_controls, "a\tb\r\n\b\a"},
        {"a\tb\r\n\b\a", term::console_controls, "a○b\r\n\b\a"},  // tab is drawn on the console
        {"\x0B\x0C\x0E\x1A", term::stdout_controls, "♂♀♫→"},
    };
    for (const auto& c : cases) EXPECT_EQ(term::to_terminal(c.in, c.keep), c.out) << c.in;
}

TEST(TerminalText, OtherCharsetsGoThroughTheLocaleWithQuestionMarks) {
    std::setlocale(LC_CTYPE, "C");  // a charset of ASCII only
    term::use_charset(false);
    EXPECT_EQ(term::to_terminal("Ok \x1b[1m\x80\xC9", term::stdout_controls), "Ok ?[1m??");
    term::use_charset(true);
}

TEST(TerminalText, PlainLocaleCountsAsUtf8) {
    ::setenv("LC_ALL", "C", 1);
    term::use_locale();
    EXPECT_EQ(term::glyph(0x80), "А");
    EXPECT_EQ(term::glyph(0x1B), "←");
}

// Whether the terminal's cursor is left at the left edge, from the last byte that moves it.
TEST(TerminalText, LeftEdgeFollowsTheLastByteThatMovesTheCursor) {
    struct edge_case {
        const char* what;
        bool before;
        std::string sent;
        std::uint32_t keep;
        bool lf_ends_line;
        bool after;
    };
    const edge_case cases[] = {
        {"text after a line end", true, "ab\r\ncd", term::stdout_controls, true, false},
        {"a line end", false, "ab\n", term::stdout_controls, true, true},
        {"a carriage return", false, "ab\r", term::console_controls, false, true},
        {"a LF that keeps the column", true, "ab\n", term::console_controls, false, false},
        {"only such LFs", true, "\n\n", term::console_controls, false, true},
        {"bell and backspace after a line end", false, "\r\n\a\b", term::stdout_controls, true,
         true},
        {"bell and backspace after text", true, "x\a\b", term::stdout_controls, true, false},
        {"a tab", true, "\r\t", term::stdout_controls, true, false},
        {"a control byte drawn as a glyph", true, "\r\x1b", term::console_controls, false, false},
        {"nothing", false, "", term::stdout_controls, true, false},
    };
    for (const auto& c : cases) {
        if (c.before)
            term::moved_to_left_edge();
        else
            term::wrote("x", term::stdout_controls, true);
        term::wrote(c.sent, c.keep, c.lf_ends_line);
        EXPECT_EQ(term::at_left_edge(), c.after) << c.what;
    }
    term::moved_to_left_edge();
}

// The cursor rules of the console, on a screen in memory.
class Console : public ::testing::Test {
protected:
    void SetUp() override { console::use_screen(&scr); }
    void TearDown() override { console::use_screen(nullptr); }
    console::screen scr;
};

TEST_F(Console, LineFeedKeepsTheColumnAndCarriageReturnGoesLeft) {
    console::write("ab\ncd\r\nef");
    EXPECT_EQ(scr.text(0), "ab");
    EXPECT_EQ(scr.text(1), "  cd");
    EXPECT_EQ(scr.text(2), "ef");
    EXPECT_EQ(scr.row, 2);
    EXPECT_EQ(scr.col, 2);
}

TEST_F(Console, BellStaysBackspaceStopsAtTheLeftEdgeOthersAreGlyphs) {
    console::write("\b\bx\ay\bz\t\x1b");
    EXPECT_EQ(scr.text(0), "xz\t\x1b");  // tab and ESC are stored as cells
    EXPECT_EQ(scr.col, 4);
}

TEST_F(Console, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    console::write(std::string(81, 'w'));
    EXPECT_EQ(scr.text(0), std::string(80, 'w'));
    EXPECT_EQ(scr.text(1), "w");
    scr.cells[0][0].ch = 'T';
    scr.row = 24;
    scr.col = 5;
    console::textcolor(2);
    console::write("\nq");
    EXPECT_EQ(scr.text(0)[0], 'w');  // row 0 scrolled away, row 1 moved up
    EXPECT_EQ(scr.text(24), "     q");
    EXPECT_EQ(scr.cells[24][0].attr, 2);  // blank row in the current attribute
}

TEST_F(Console, ColourKeepsBackgroundAndClearUsesTheAttribute) {
    console::screen bg(0x40);
    console::use_screen(&bg);
    console::textcolor(0xFF);
    EXPECT_EQ(console::attribute(), 0xCF);  // background 4 kept, foreground 15, blink
    console::textcolor(2);
    console::write("abc");
    console::clear();
    EXPECT_EQ(bg.text(0), "");
    EXPECT_EQ(bg.cells[0][0].attr, 0x42);
    EXPECT_EQ(bg.row, 0);
    EXPECT_EQ(bg.col, 0);
}

}  // namespace

// The program's own lines break at the last blank that keeps a row within 79 columns, so that
// no row reaches the right edge, where the text screen would wrap at once.
TEST(ConsoleLine, FittedBetweenWordsWithinTheScreen) {
    const std::string a79(79, 'a'), a80(80, 'a'), w40(40, 'w');
    struct fit_case {
        const char* name;
        std::string in, out;
    };
    const fit_case cases[] = {
        {"short", "crat.dat: нет", "crat.dat: нет"},
        {"79 columns stay one row", a79, a79},
        {"80 columns of one word are cut at the edge", a80, a79 + "\r\na"},
        {"a blank at column 80 breaks there", a79 + " b", a79 + "\r\nb"},
        {"the last blank within the row", w40 + " " + w40 + " x", w40 + "\r\n" + w40 + " x"},
        {"several rows", w40 + " " + w40 + " " + w40 + " ab",
         w40 + "\r\n" + w40 + "\r\n" + w40 + " ab"},
        {"code page 866 bytes count a column each",
         std::string(70, '\xa0') + " " + std::string(20, '\xa0'),
         std::string(70, '\xa0') + "\r\n" + std::string(20, '\xa0')},
    };
    for (const auto& c : cases) EXPECT_EQ(console::fitted(c.in), c.out) << c.name;
}
