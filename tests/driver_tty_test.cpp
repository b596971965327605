// The register program run whole in a terminal (tmux).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/cp866.h"
#include "support/driver.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {

using namespace testing_support;
using fixtures::repeat;

// Drives the register program in a real terminal pane and checks the text by row, the colour
// codes, the exit status and the terminal mode afterwards. A test makes a scratch directory,
// starts the program in it through tmux_pane and waits for a known text before reading rows or
// sending keys, since the program runs alongside the test. It then waits for the pane to die
// before reading the status or the files left behind, which hold what the screen can't show.
const std::string sectreg = SECTREG_BIN;

// Serves only checks that nothing happens, where there is no text to wait for: the program must
// still be alive, or the screen unchanged, after the pause.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const std::string done_text = "Обработка данных успешно завершена!";
const std::string question = "Открыть файл результатов? (Y/N)";

TEST(DriverInTerminal, ReportThatCannotBeOpenedShowsCentredRedBoxWaitsForKeyExits2) {
    // A directory under the report's name makes the open fail for any user, root included, which a
    // permission bit would not.
    scratch_dir dir;
    ::mkdir(dir.file("l7_out.txt").c_str(), 0755);
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg), dir.path()));
    ASSERT_TRUE(t.wait_for("Is a directory"));
    const std::string text = "Ошибка при открытии файла результатов";  // 37 characters
    const auto rows = t.rows();
    // The text's 37 characters, two blanks and two borders make 41 columns; in 80 columns that
    // leaves 39, and half of it rounded down is 19.
    const std::string margin(19, ' ');
    EXPECT_EQ(rows[0], margin + "╔" + repeat("═", 39) + "╗");
    EXPECT_EQ(rows[1], margin + "║ " + text + " ║");
    EXPECT_EQ(rows[2], margin + "╚" + repeat("═", 39) + "╝");
    EXPECT_EQ(rows[3], "l7_out.txt: Is a directory") << "the reason, on the row below the box";
    for (int r = 4; r < 25; ++r) EXPECT_EQ(rows[r], "") << r;
    const auto coloured = t.rows(true);
    EXPECT_NE(coloured[0].find("\x1b[91m"), std::string::npos) << coloured[0];
    EXPECT_NE(coloured[1].find("║\x1b[37m " + text + " \x1b[91m║"), std::string::npos)
        << coloured[1];
    EXPECT_EQ(t.cursor(), std::make_pair(0, 4));

    pause_ms(200);
    ASSERT_TRUE(t.alive()) << "must wait for a key";
    t.send_text("q");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 2);
}

TEST(DriverInTerminal, NoColourCodesForDumbTerminalsOrWithNoColor) {
    struct colour_case {
        std::string setting;
        bool coloured;
    };
    // An empty NO_COLOR counts as not set.
    for (const auto& [setting, coloured] :
         {colour_case{"NO_COLOR=1", false}, colour_case{"NO_COLOR=", true},
          colour_case{"TERM=dumb", false}}) {
        scratch_dir dir;
        ::mkdir(dir.file("l7_out.txt").c_str(), 0755);
        tmux_pane t;
        // In the command itself: tmux sets TERM for its panes.
        ASSERT_TRUE(t.start(setting + " " + sh_quote(sectreg), dir.path()));
        ASSERT_TRUE(t.wait_for("файла результатов ║"));
        const auto plain = t.rows();
        const auto escapes = t.rows(true);
        EXPECT_EQ(escapes[0].find("\x1b[91m") != std::string::npos, coloured) << setting;
        // The body runs only for the uncoloured settings: there the capture with escapes must
        // equal the plain one, so codes other than bright red are caught too.
        for (int r = 0; r < 3 && !coloured; ++r) EXPECT_EQ(escapes[r], plain[r]) << setting;
        EXPECT_EQ(plain[1], std::string(19, ' ') + "║ Ошибка при открытии файла результатов ║");
        t.send_text("q");
        ASSERT_TRUE(t.wait_dead());
        EXPECT_EQ(t.status(), 2);
    }
}

TEST(DriverInTerminal, ClosingMessageQuestionAndOnlyYesOrNoCounts) {
    empty_run_dir dir;
    make_recorder(dir, "rec");
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg), dir.path(), {"VISUAL=" + dir.file("rec")}));
    ASSERT_TRUE(t.wait_for(question));
    const auto rows = t.rows();
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], done_text);
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], question);
    const auto coloured = t.rows(true);
    EXPECT_NE(coloured[2].find("\x1b[32m" + done_text), std::string::npos) << coloured[2];
    // The terminal's default colour is back before the question.
    EXPECT_EQ(coloured[4], "\x1b[39m" + question);

    const std::string before = t.screen();
    t.send_text("x");
    t.send_text("1");
    t.send_key("C-c");
    t.send_key("Escape");
    // Gives the ignored keys time to have an effect; checked at once, the screen could still be
    // unchanged even if they were handled.
    pause_ms(300);
    ASSERT_TRUE(t.alive()) << "only y, Y, n, N answer; Ctrl-C is an ordinary key";
    EXPECT_EQ(t.screen(), before) << "keys are not echoed";
    t.send_text("n");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 0);
    EXPECT_FALSE(dir.exists("rec.out")) << "no editor after n";
}

TEST(DriverInTerminal, YesOpensTheReportInTheEditorAndTheTerminalModeIsKept) {
    empty_run_dir dir;
    make_recorder(dir, "rec");
    tmux_pane t;
    // The editor setting may hold arguments of its own.
    const std::string cmd =
        "stty -g >before; " + sh_quote(sectreg) + "; echo $? >rc; stty -g >after";
    ASSERT_TRUE(t.start(cmd, dir.path(), {"VISUAL=" + sh_quote(dir.file("rec")) + " -w"}));
    ASSERT_TRUE(t.wait_for(question));
    t.send_text("Y");
    ASSERT_TRUE(t.wait_dead());
    // The pane's own status would be that of the last stty, so the command saves the program's in
    // rc.
    EXPECT_EQ(dir.read("rc"), "0\n") << "the editor's result is not looked at";
    // On this UTF-8 terminal the editor is given the UTF-8 copy of the report.
    const std::string rec = dir.read("rec.out");
    // rfind at position 0 is a prefix test: the record starts with the working directory, then has
    // the arguments in brackets, -w first and the report's absolute path last.
    EXPECT_EQ(rec.rfind(dir.path() + "\n[-w][/", 0), 0u) << rec;
    EXPECT_TRUE(rec.ends_with("/l7_out.txt]\n")) << rec;
    EXPECT_EQ(rec.find(dir.path() + "/l7_out.txt"), std::string::npos) << rec;
    // Two empty files would compare equal, so the saved mode must hold something before the
    // comparisons count.
    ASSERT_FALSE(dir.read("before").empty());
    EXPECT_EQ(dir.read("rec.out.stty"), dir.read("before")) << "editor runs in normal mode";
    EXPECT_EQ(dir.read("after"), dir.read("before"));
}

TEST(DriverInTerminal, SignalDuringTheKeyWaitRestoresTheTerminal) {
    empty_run_dir dir;
    tmux_pane t;
    // The inner shell writes its own process number and then execs the program, which keeps that
    // number; $0 is the path given after the script.
    const std::string cmd = "stty -g >before; sh -c 'echo $$ >pid; exec \"$0\"' " +
                            sh_quote(sectreg) + "; echo $? >rc; stty -g >after";
    ASSERT_TRUE(t.start(cmd, dir.path()));
    ASSERT_TRUE(t.wait_for(question));
    const pid_t pid = std::stoi(dir.read("pid"));
    // kill with 0 or a negative number can signal whole process groups, the test's own among them.
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(t.wait_dead());
    // A shell reports death by a signal as 128 plus its number: 128 + 15 for SIGTERM is 143.
    EXPECT_EQ(dir.read("rc"), "143\n");
    ASSERT_FALSE(dir.read("before").empty());
    EXPECT_EQ(dir.read("after"), dir.read("before"));
}

TEST(DriverInTerminal, EscapeSequencesInTextShowAsGlyphs) {
    empty_run_dir dir;
    tmux_pane t;
    const std::string cmd =
        sh_quote(sectreg) + " \"$(printf ' \\033[2J\\033[31mRED\\033]0;T\\007')\"";
    ASSERT_TRUE(t.start(cmd, dir.path()));
    ASSERT_TRUE(t.wait_for(question));
    // ESC shows as an arrow, and the BEL at the end leaves no glyph. Had ESC kept its meaning,
    // ESC[2J would have cleared the screen and ESC[31m coloured the text.
    const std::string shown = "←[2J←[31mRED←]0;T";
    const auto rows = t.rows();
    // BEL keeps its meaning on the standard output; ESC does not.
    EXPECT_EQ(rows[0], "Применение фильтра: \" " + shown + "\" => \"" + shown + "\"");
    EXPECT_EQ(rows[1], "PARAM = " + shown);
    EXPECT_EQ(rows[2], "DEBUG = 1");
    EXPECT_EQ(rows[5], done_text) << "two rows below the last line";
    EXPECT_EQ(rows[7], question);
    const auto coloured = t.rows(true);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(coloured[r], rows[r]) << "no colour from the text";
    t.send_text("n");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 0);
}

}  // namespace
