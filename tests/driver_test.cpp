// The register program run whole: in a terminal (tmux) and detached from any terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/cp866.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {

using namespace testing_support;
using fixtures::repeat;

const std::string sectreg = SECTREG_BIN;

// A folder for a run that has nothing to do: the data files are there and empty, so the
// operations build and list an empty register and answer no queries, with no trace lines.
struct empty_run_dir : scratch_dir {
    // The base class is built before this body runs, so the folder already exists when the empty
    // files are written into it.
    empty_run_dir() {
        for (const char* f : fixtures::data_files) write(f, "");
    }
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An editor stand-in: records its folder and arguments, the terminal mode and, when its
// standard output is a file, that file as far as it has been written (read through a
// descriptor of its own, opened anew from the start).
void make_recorder(const scratch_dir& dir, const std::string& name) {
    // Everything the recorder writes has this name as its prefix, so a test can tell whether the
    // editor ran by whether NAME.out exists.
    const std::string out = dir.file(name + ".out");
    // Each argument is put in brackets, so its limits show even if it holds blanks. In the cat
    // command the redirections apply from left to right: descriptor 3 becomes the program's own
    // standard output before descriptor 1 is pointed at the .stdout file; the other order would
    // make cat read its own output file. The exit status 9 lets a caller see whether the editor's
    // result leaks into the program's own.
    dir.write(name, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >" +
                        sh_quote(out) + "\nstty -g >" + sh_quote(out + ".stty") +
                        " 2>/dev/null\n[ -f /dev/fd/1 ] && cat /dev/fd/3 3>&1 >" +
                        sh_quote(out + ".stdout") + "\nexit 9\n");
    ::chmod(dir.file(name).c_str(), 0755);
}

// These two are UTF-8, to be compared with the rows of the terminal; the detached tests build the
// same texts with _cp, because a file gets code page 866 bytes.
const std::string done_text = "Обработка данных успешно завершена!";
const std::string question = "Открыть файл результатов? (Y/N)";

// A folder with the report's name makes opening the report fail whatever the user's rights are.
// There are no data files here either, so this box and status 2 also show that the report is
// opened before them.
TEST(DriverInTerminal, ReportThatCannotBeOpenedShowsCentredRedBoxWaitsForKeyExits2) {
    scratch_dir dir;
    ::mkdir(dir.file("l7_out.txt").c_str(), 0755);
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg), dir.path()));
    ASSERT_TRUE(t.wait_for("файла результатов ║"));
    const std::string text = "Ошибка при открытии файла результатов";  // 37 characters
    const auto rows = t.rows();
    // The box is the 37 characters plus a blank and an edge on each side, 41 in all. After a
    // margin of 19 it ends at column 60, which leaves 20 of the 80 columns free on the right.
    const std::string margin(19, ' ');
    EXPECT_EQ(rows[0], margin + "╔" + repeat("═", 39) + "╗");
    EXPECT_EQ(rows[1], margin + "║ " + text + " ║");
    EXPECT_EQ(rows[2], margin + "╚" + repeat("═", 39) + "╝");
    for (int r = 3; r < 25; ++r) EXPECT_EQ(rows[r], "") << r;
    const auto coloured = t.rows(true);
    EXPECT_NE(coloured[0].find("\x1b[91m"), std::string::npos) << coloured[0];
    // Only the frame is bright red (91): the colour changes to white (37) for the blanks and the
    // text and back again for the right edge.
    EXPECT_NE(coloured[1].find("║\x1b[37m " + text + " \x1b[91m║"), std::string::npos)
        << coloured[1];
    // The pair is column first, then row: the left edge of the row under the box.
    EXPECT_EQ(t.cursor(), std::make_pair(0, 3));

    // Time for a program that does not wait to exit, so that the next check can notice it.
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
        // One check serves both outcomes: the red code must be found exactly when the case expects
        // colour.
        EXPECT_EQ(escapes[0].find("\x1b[91m") != std::string::npos, coloured) << setting;
        // With colour off the rows must be the same with and without escapes, which rules out any
        // colour code, not just the red one. The loop does not run for the coloured case.
        for (int r = 0; r < 3 && !coloured; ++r) EXPECT_EQ(escapes[r], plain[r]) << setting;
        EXPECT_EQ(plain[1], std::string(19, ' ') + "║ Ошибка при открытии файла результатов ║");
        t.send_text("q");
        ASSERT_TRUE(t.wait_dead());
        EXPECT_EQ(t.status(), 2);
    }
}

// The recorder is set as the editor although no case here answers yes, so that a key wrongly taken
// for yes leaves rec.out behind.
TEST(DriverInTerminal, ClosingMessageQuestionAndOnlyYesOrNoCounts) {
    empty_run_dir dir;
    make_recorder(dir, "rec");
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg), dir.path(), {"VISUAL=" + dir.file("rec")}));
    ASSERT_TRUE(t.wait_for(question));
    const auto rows = t.rows();
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "");
    // The closing text begins with two line feeds, which put it on row 2, and ends with one, which
    // moves to row 3. The CR LF that opens the question then leads to row 4.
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
    // If the terminal still turned Ctrl-C into SIGINT during the key wait, the program would die
    // here and the check below would fail.
    t.send_key("C-c");
    t.send_key("Escape");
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
    // The path is quoted inside the setting itself, so a blank in it would not split it from the
    // -w that follows.
    ASSERT_TRUE(t.start(cmd, dir.path(), {"VISUAL=" + sh_quote(dir.file("rec")) + " -w"}));
    ASSERT_TRUE(t.wait_for(question));
    t.send_text("Y");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(dir.read("rc"), "0\n") << "the editor's result is not looked at";
    // On this UTF-8 terminal the editor is given the UTF-8 copy of the report.
    const std::string rec = dir.read("rec.out");
    // The recorder's first line is its working folder, which must still be the run's folder. Then
    // come the setting's own argument and, after it, the file as an absolute path.
    EXPECT_EQ(rec.rfind(dir.path() + "\n[-w][/", 0), 0u) << rec;
    EXPECT_TRUE(rec.ends_with("/l7_out.txt]\n")) << rec;
    // The file has the report's name but is not the one in the run's folder, so it must be the
    // copy.
    EXPECT_EQ(rec.find(dir.path() + "/l7_out.txt"), std::string::npos) << rec;
    // Two empty strings would compare equal, so a failed stty must not pass for a kept mode.
    ASSERT_FALSE(dir.read("before").empty());
    EXPECT_EQ(dir.read("rec.out.stty"), dir.read("before")) << "editor runs in normal mode";
    EXPECT_EQ(dir.read("after"), dir.read("before"));
}

TEST(DriverInTerminal, SignalDuringTheKeyWaitRestoresTheTerminal) {
    empty_run_dir dir;
    tmux_pane t;
    // The inner shell writes its own process id and then becomes the program through exec, so the
    // id in the file is the program's. The quoted path after the script arrives there as $0. The
    // outer shell lives on to record the status and the terminal mode.
    const std::string cmd = "stty -g >before; sh -c 'echo $$ >pid; exec \"$0\"' " +
                            sh_quote(sectreg) + "; echo $? >rc; stty -g >after";
    ASSERT_TRUE(t.start(cmd, dir.path()));
    // The question on the screen means that the key wait is near or begun, and that the pid file
    // was written before it.
    ASSERT_TRUE(t.wait_for(question));
    const pid_t pid = std::stoi(dir.read("pid"));
    // kill with 0 or a negative number would signal a whole group of processes instead of one.
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(t.wait_dead());
    // 128 + 15, the shell's form for a program ended by SIGTERM.
    EXPECT_EQ(dir.read("rc"), "143\n");
    ASSERT_FALSE(dir.read("before").empty());
    EXPECT_EQ(dir.read("after"), dir.read("before"));
}

TEST(DriverInTerminal, EscapeSequencesInTextShowAsGlyphs) {
    empty_run_dir dir;
    tmux_pane t;
    // printf in the pane's shell turns \033 into ESC and \007 into BEL. The argument is thus a
    // blank, a screen clear, a switch to red and a sequence that sets the window title; the double
    // quotes keep it one argument.
    const std::string cmd =
        sh_quote(sectreg) + " \"$(printf ' \\033[2J\\033[31mRED\\033]0;T\\007')\"";
    ASSERT_TRUE(t.start(cmd, dir.path()));
    ASSERT_TRUE(t.wait_for(question));
    const std::string shown = "←[2J←[31mRED←]0;T";
    // On the terminal the filter line comes first. In a file it follows PARAM and DEBUG, as the
    // detached cases below expect.
    const auto rows = t.rows();
    // BEL keeps its meaning on the standard output; ESC does not.
    EXPECT_EQ(rows[0], "Применение фильтра: \" " + shown + "\" => \"" + shown + "\"");
    // The detached output has two more blanks at the end of this line; they do not appear in the
    // row.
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

// Without a terminal: the console text goes raw to the standard error, the standard output
// is a file of exact bytes with the trace buffer written after the flushed lines.
TEST(DriverDetached, ArgumentTrimmedEchoedAndTraceSwitch) {
    // Every expected output ends with the question, as the empty input gives no key and the run
    // ends there with the answer no.
    const std::string tail = "\r\nОткрыть файл результатов? (Y/N)"_cp;
    const std::string closing = "\n\nОбработка данных успешно завершена!\n"_cp;
    struct arg_case {
        std::vector<std::string> args;
        std::string out;
    };
    // Only -nodebug in small letters gives DEBUG = 0, and blanks and tabs around it do not matter.
    // An empty argument is still echoed, while a run with no argument prints none of the three
    // lines. A second argument has no effect.
    const arg_case cases[] = {
        {{}, tail},
        {{"-nodebug"},
         "PARAM = -nodebug  \r\nDEBUG = 0\r\n" +
             std::string("Применение фильтра: \"-nodebug\" => \"-nodebug\"\r\n"_cp) + tail},
        {{"  -nodebug\t", "ignored"},
         "PARAM = -nodebug  \r\nDEBUG = 0\r\n" +
             std::string("Применение фильтра: \"  -nodebug\t\" => \"-nodebug\"\r\n"_cp) + tail},
        {{"-NODEBUG"},
         "PARAM = -NODEBUG  \r\nDEBUG = 1\r\n" +
             std::string("Применение фильтра: \"-NODEBUG\" => \"-NODEBUG\"\r\n"_cp) + tail},
        {{""},
         "PARAM =   \r\nDEBUG = 1\r\n" + std::string("Применение фильтра: \"\" => \"\"\r\n"_cp) +
             tail},
    };
    for (const auto& c : cases) {
        empty_run_dir dir;
        std::vector<std::string> argv{sectreg};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run(dir.path(), argv, "", {"VISUAL", "EDITOR"});
        // With no arguments there is no args[0] to read, so that case needs a label of its own.
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, closing) << label;
        EXPECT_TRUE(dir.exists("l7_out.txt")) << label;
    }
}

TEST(DriverDetached, ReportStopBoxOnStandardErrorOneCarriageReturnOnOutput) {
    scratch_dir dir;
    ::mkdir(dir.file("l7_out.txt").c_str(), 0755);
    // The input is empty, so the wait for a key after the box must end at the end of input instead
    // of hanging.
    const auto r = run(dir.path(), {sectreg, "-nodebug"}, "");
    EXPECT_EQ(r.status, 2);
    const std::string m(19, ' ');
    // In code page 866 the glyph is a single byte, so this rule is 39 bytes long.
    const std::string rule = repeat("═"_cp, 39);
    EXPECT_EQ(r.err, m + "╔"_cp + rule + "╗\r\n"_cp + m +
                         "║ Ошибка при открытии файла результатов ║\r\n"_cp + m + "╚"_cp + rule +
                         "╝\r\n"_cp);
    EXPECT_EQ(r.out, "\r") << "the stop comes before the argument is looked at";
}

TEST(DriverDetached, KeysFromInputEditorChoiceAndOutputWrittenBeforeIt) {
    // The same bytes are expected for every case: ignored keys are not echoed, and the recorder
    // writes nothing to the output it inherits.
    const std::string full = "PARAM = -nodebug  \r\nDEBUG = 0\r\n" +
                             std::string(
                                 "Применение фильтра: \"-nodebug\" => \"-nodebug\"\r\n"
                                 "\r\nОткрыть файл результатов? (Y/N)"_cp);
    struct key_case {
        std::string keys;
        std::vector<std::string> env;
        std::string ran;  // which recorder ran, "" for none
    };
    // The first key that answers decides: x, 1 and the Ctrl-C byte are passed over, and in "nY"
    // the Y after n changes nothing. The escape \x03 stops before y because y is no hexadecimal
    // digit.
    const key_case cases[] = {
        {"x1\x03y", {"VISUAL=./vis", "EDITOR=./ed"}, "vis"},
        {"Y", {"VISUAL=", "EDITOR=./ed"}, "ed"},      // an empty setting counts as none
        {"x1", {"VISUAL=./vis", "EDITOR=./ed"}, ""},  // input ends: answered no
        {"nY", {"VISUAL=./vis"}, ""},
    };
    for (const auto& c : cases) {
        empty_run_dir dir;
        // Both recorders are there in each case, so the wrong choice of editor would show as well
        // as a missing one.
        make_recorder(dir, "vis");
        make_recorder(dir, "ed");
        const auto r = run(dir.path(), {sectreg, "-nodebug"}, c.keys, c.env);
        EXPECT_EQ(r.status, 0) << c.keys;
        EXPECT_EQ(r.out, full) << c.keys;
        EXPECT_EQ(dir.exists("vis.out"), c.ran == "vis") << c.keys;
        EXPECT_EQ(dir.exists("ed.out"), c.ran == "ed") << c.keys;
        if (!c.ran.empty()) {
            // Away from a terminal the editor gets the report itself by its plain name, not the
            // UTF-8 copy.
            EXPECT_EQ(dir.read(c.ran + ".out"), dir.path() + "\n[l7_out.txt]\n");
            // The recorder read this file while it ran, so text still held in a buffer at that
            // moment would be absent from it.
            EXPECT_EQ(dir.read(c.ran + ".out.stdout"), full) << "written out before the editor";
        }
    }
}

// With descriptors 0, 1 and 2 free, files the program opens may be given these numbers, as the
// system hands out the lowest free one. The run must still finish normally. The "y" given as input
// must not arrive: if it were read, the recorder would leave vis.out.
TEST(DriverDetached, ClosedStandardStreamsAnswerNo) {
    empty_run_dir dir;
    make_recorder(dir, "vis");
    // The shell closes all three before the program starts: no input is the answer "no".
    const auto r =
        run(dir.path(), {"/bin/sh", "-c", "exec " + sh_quote(sectreg) + " -nodebug <&- >&- 2>&-"},
            "y", {"VISUAL=./vis"});
    EXPECT_EQ(r.status, 0);
    // The report shows that the program did its work and did not just exit with 0 early.
    EXPECT_TRUE(dir.exists("l7_out.txt"));
    EXPECT_FALSE(dir.exists("vis.out"));
    EXPECT_EQ(r.out, "");
}

}  // namespace
