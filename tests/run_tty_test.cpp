// The batch run in a real terminal: what the user sees while the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/cp866.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace fs = std::filesystem;
using namespace testing_support;
using fixtures::repeat;

namespace {

const fs::path examples{EXAMPLES_DIR};

}  // namespace

// The box is drawn on the terminal even though the standard output goes to a file, and
// the file gets none of it.
TEST(TerminalRun, MissingDataFileShowsItsBoxWithStandardOutputInAFile) {
    scratch_dir d;
    for (const char* f : {"crat.dat", "add.dat", "find02.dat", "doedit.dat"})
        fs::copy_file(examples / f, d.file(f));
    tmux_pane t;
    // The shell shows the status and keeps the pane open, so the screen stays as the run
    // left it (a dead pane gets a line of its own at the bottom, which can scroll it).
    ASSERT_TRUE(
        t.start(sh_quote(SECTREG_BIN) + " > out.txt; echo \"[exit $?]\"; sleep 30", d.path()));
    ASSERT_TRUE(t.wait_for("[exit "));
    EXPECT_NE(t.screen().find("[exit 10]"), std::string::npos);

    // 42 characters of text: a margin of 37 - 21 = 16.
    const std::string margin(16, ' ');
    const std::string text = "Ошибка открытия файла данных для поиска 01";
    const std::string screen = t.screen();
    const std::string box = margin + "╔" + repeat("═", 44) + "╗\n" + margin + "║ " + text + " ║\n" +
                            margin + "╚" + repeat("═", 44) + "╝\n";
    EXPECT_NE(screen.find(box), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Применение фильтра"), std::string::npos) << screen;

    const std::string out = d.read("out.txt");
    EXPECT_NE(out.find("Применение фильтра"_cp), std::string::npos);
    EXPECT_EQ(out.find(std::string{"Ошибка"_cp}), std::string::npos);
}

// A section name that holds an escape sequence shows as its glyphs in the trace line on
// the terminal and never acts on it.
TEST(TerminalRun, EscapeSequenceInANameShowsAsGlyphs) {
    scratch_dir d;
    for (const char* f : fixtures::data_files) d.write(f, "");
    d.write("crat.dat", "\x1b[31mРед\nИванов\n1 2 3\n"_cp);
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(SECTREG_BIN), d.path()));
    ASSERT_TRUE(t.wait_for("(Y/N)"));
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("Применение фильтра: \"←[31mРед\" => \"←[31mРед\""), std::string::npos)
        << screen;
    std::string coloured;
    for (const auto& row : t.rows(true)) coloured += row + "\n";
    EXPECT_EQ(coloured.find("\x1b[31m"), std::string::npos) << coloured;
    t.send_text("n");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 0);
}
