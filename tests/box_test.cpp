// The message box drawn on a screen in memory.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/stdout.h"
#include "sectreg/prnbrdr.h"
#include "sectreg/stops.h"

namespace {

using console::screen;

std::string rep(const char* s, std::size_t n) {
    std::string r;
    while (n--) r += s;
    return r;
}

// The three rows of a box around text after margin m, as the screen should show them.
struct box_rows {
    std::string top, middle, bottom;
};
box_rows expected(const std::string& text, std::size_t m) {
    const std::string pad(m, ' ');
    return {pad + "╔"_cp + rep("═"_cp, text.size() + 2) + "╗"_cp, pad + "║ "_cp + text + " ║"_cp,
            pad + "╚"_cp + rep("═"_cp, text.size() + 2) + "╝"_cp};
}

class Box : public ::testing::Test {
protected:
    void SetUp() override {
        console::use_screen(&scr);  // its attribute, light grey, becomes the current one
        sout::capture(&out);
    }
    void TearDown() override {
        console::use_screen(nullptr);
        sout::capture(nullptr);
    }
    screen scr;
    std::string out;
};

TEST_F(Box, MarginAndRowsFollowTheTextLength) {
    struct box_case {
        std::string text;
        std::size_t margin;
    };
    const box_case cases[] = {
        {"Ошибка при открытии файла данных"_cp, 21},                       // 32: shortest
        {"Ошибка открытия бинарного файла для чтения в поиске 2"_cp, 11},  // 53: longest
        {"Ошибка при открытии файла результатов"_cp, 19},                  // 37: odd
        {"", 37},
        {std::string(75, 'x'), 0},
        {"100% готово %s %d"_cp, 29},  // "%" is shown, never read as a format
    };
    for (const auto& c : cases) {
        scr.clear();
        out.clear();
        prnborder(c.text.c_str(), 12);
        const box_rows want = expected(c.text, c.margin);
        EXPECT_EQ(scr.text(0), want.top) << c.text;
        EXPECT_EQ(scr.text(1), want.middle) << c.text;
        EXPECT_EQ(scr.text(2), want.bottom) << c.text;
        EXPECT_EQ(scr.text(3), "");
        EXPECT_EQ(scr.text(2).size(), c.margin + c.text.size() + 4);
        // Ends at the start of the row below, in light grey, after one CR on standard output.
        EXPECT_EQ(scr.row, 3);
        EXPECT_EQ(scr.col, 0);
        EXPECT_EQ(console::attribute(), 7);
        EXPECT_EQ(out, "\r");
    }
}

TEST_F(Box, FrameInItsColourTextAndFlankingSpacesInGrey) {
    prnborder("Abc", 12);  // margin 36, frame from column 36 to 42
    for (int r = 0; r < 3; ++r)
        for (int c = 36; c <= 42; ++c) {
            const bool text = r == 1 && c >= 37 && c <= 41;
            EXPECT_EQ(scr.cells[r][c].attr, text ? 7 : 12) << "row " << r << " col " << c;
        }
    EXPECT_EQ(scr.cells[1][38].ch, 'A');
}

TEST_F(Box, KeepsTheBackgroundAndTakesBlinkFromTheColour) {
    screen blue_bg(0x17);
    console::use_screen(&blue_bg);
    prnborder("x", 0x8C);  // light red, blinking
    EXPECT_EQ(blue_bg.cells[0][37].attr, 0x9C);
    EXPECT_EQ(blue_bg.cells[1][38].attr, 0x17);  // the space before the text, colour 7
    EXPECT_EQ(console::attribute(), 0x17);
}

TEST_F(Box, BegunMidLineOnlyTheTopRowIsShifted) {
    console::write("abcd");
    prnborder("Abc", 12);
    const box_rows want = expected("Abc", 36);
    EXPECT_EQ(scr.text(0), "abcd" + std::string(36, ' ') + "╔═════╗"_cp);
    EXPECT_EQ(scr.text(1), want.middle);
    EXPECT_EQ(scr.text(2), want.bottom);
}

TEST_F(Box, BegunOnTheBottomRowScrollsUp) {
    scr.row = screen::rows - 1;
    scr.cells[0][0].ch = 'Z';  // scrolled away by the three line feeds
    prnborder("Abc", 12);
    const box_rows want = expected("Abc", 36);
    EXPECT_EQ(scr.text(21), want.top);
    EXPECT_EQ(scr.text(22), want.middle);
    EXPECT_EQ(scr.text(23), want.bottom);
    EXPECT_EQ(scr.text(24), "");
    EXPECT_EQ(scr.text(0), "");
    EXPECT_EQ(scr.row, 24);
    EXPECT_EQ(scr.col, 0);
    // Rows brought in while the frame colour was current carry it.
    EXPECT_EQ(scr.cells[24][0].attr, 12);
}

TEST_F(Box, FailureBoxIsLightRed) {
    pri("Abc");
    EXPECT_EQ(scr.cells[0][36].attr, 12);
    EXPECT_EQ(scr.cells[0][36].ch, 0xC9);
}

TEST(Stops, StatusesAreTheAgreedOnes) {
    const std::pair<stop_reason, int> table[] = {
        {stop_reason::report_open, 2},   {stop_reason::crat_data, 7},
        {stop_reason::crat_binary, 8},   {stop_reason::list_binary, 9},
        {stop_reason::find01_data, 10},  {stop_reason::find01_binary, 11},
        {stop_reason::find02_data, 12},  {stop_reason::find02_binary, 1},
        {stop_reason::add_data, 3},      {stop_reason::add_binary, 4},
        {stop_reason::edit_data, 5},     {stop_reason::edit_binary, 6},
        {stop_reason::binary_write, 13}, {stop_reason::report_write, 14},
        {stop_reason::data_read, 15},    {stop_reason::binary_read, 16},
        {stop_reason::folder_busy, 17},
    };
    for (const auto& [why, status] : table) EXPECT_EQ(exit_status(why), status);
}

}  // namespace
