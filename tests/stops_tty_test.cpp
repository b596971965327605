// Stops at the edges of a run as a user sees them in a terminal (tmux).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {

using namespace testing_support;
using fixtures::repeat;

const std::string sectreg = SECTREG_BIN;
const std::filesystem::path examples{EXAMPLES_DIR};

// After the program, the pane waits for Enter with the program's status kept: the screen is
// read while the pane lives (tmux's notice of a dead pane scrolls it). The status is the
// command's own, not an exit of the shell, so that the pane's wrapper records it too.
const std::string held = "; s=$?; read x; (exit $s)";

// The box on the screen's first three rows, with margin m and text, and what is below it.
void expect_box(const std::vector<std::string>& rows, int m, const std::string& text, int chars) {
    const std::string margin(static_cast<std::size_t>(m), ' ');
    EXPECT_EQ(rows[0], margin + "╔" + repeat("═", chars + 2) + "╗");
    EXPECT_EQ(rows[1], margin + "║ " + text + " ║");
    EXPECT_EQ(rows[2], margin + "╚" + repeat("═", chars + 2) + "╝");
}

}  // namespace

// A stop with a file and a reason: the reason on the row right below the box.
TEST(StopsInTerminal, ReasonOnTheRowBelowTheBox) {
    scratch_dir dir;
    for (const char* f : fixtures::data_files)
        if (std::string(f) != "crat.dat") std::filesystem::copy_file(examples / f, dir.file(f));
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg) + " -nodebug >/dev/null" + held, dir.path()));
    ASSERT_TRUE(t.wait_for("No such file"));
    const auto rows = t.rows();
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 7);
    expect_box(rows, 21, "Ошибка при открытии файла данных", 32);
    EXPECT_EQ(rows[3], "crat.dat: No such file or directory");
}

// `sectreg > l7_out.txt` at the terminal: the box on the screen, the file as the shell made it.
TEST(StopsInTerminal, OutputIntoTheReportShowsItsBoxAndLeavesTheFile) {
    scratch_dir dir;
    for (const char* f : fixtures::data_files)
        std::filesystem::copy_file(examples / f, dir.file(f));
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg) + " -nodebug >l7_out.txt" + held, dir.path()));
    ASSERT_TRUE(t.wait_for("═╝"));  // the box drawn to its end
    const auto rows = t.rows();
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 19);
    expect_box(rows, 15, "Стандартный вывод направлен в файл программы", 44);
    EXPECT_EQ(rows[3], "") << "no reason line: no call failed";
    EXPECT_EQ(dir.read("l7_out.txt"), "");
    EXPECT_FALSE(dir.exists("binary.bin"));
}
