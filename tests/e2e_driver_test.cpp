// The register program run whole, detached from any terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "support/driver.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace {

using namespace testing_support;
using fixtures::repeat;

const std::string sectreg = SECTREG_BIN;

// Without a terminal: the console text goes raw to the standard error, the standard output
// is a file of exact bytes with the trace buffer written after the flushed lines.
TEST(DriverDetached, ArgumentTrimmedEchoedAndTraceSwitch) {
    const std::string tail = "\r\nОткрыть файл результатов? (Y/N)"_cp;
    const std::string closing = "\n\nОбработка данных успешно завершена!\n"_cp;
    struct arg_case {
        std::vector<std::string> args;
        std::string out;
    };
    // PARAM and DEBUG come ahead of the filter line, while on a terminal they follow it. Only the
    // exact -nodebug, after trimming blanks and tabs, turns DEBUG to 0; -NODEBUG does not. An
    // empty argument still counts as one, and a second is ignored.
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
    const auto r = run(dir.path(), {sectreg, "-nodebug"}, "", {"LC_ALL=C"});
    EXPECT_EQ(r.status, 2);
    const std::string m(19, ' ');
    // In CP866 the box character is one byte, so this is 39 bytes: 37 for the text and a blank on
    // either side.
    const std::string rule = repeat("═"_cp, 39);
    EXPECT_EQ(r.err, m + "╔"_cp + rule + "╗\r\n"_cp + m +
                         "║ Ошибка при открытии файла результатов ║\r\n"_cp + m + "╚"_cp + rule +
                         "╝\r\n"_cp + "l7_out.txt: Is a directory\r\n");
    EXPECT_EQ(r.out, "\r") << "the stop comes before the argument is looked at";
}

TEST(DriverDetached, KeysFromInputEditorChoiceAndOutputWrittenBeforeIt) {
    const std::string full = "PARAM = -nodebug  \r\nDEBUG = 0\r\n" +
                             std::string(
                                 "Применение фильтра: \"-nodebug\" => \"-nodebug\"\r\n"
                                 "\r\nОткрыть файл результатов? (Y/N)"_cp);
    struct key_case {
        std::string keys;
        std::vector<std::string> env;
        std::string ran;  // which recorder ran, "" for none
    };
    // Keys other than y and n in either case are passed over and the first answer counts, so nY
    // starts nothing. The C++ escape \x03 ends before y only because y is no hex digit.
    const key_case cases[] = {
        {"x1\x03y", {"VISUAL=./vis", "EDITOR=./ed"}, "vis"},
        {"Y", {"VISUAL=", "EDITOR=./ed"}, "ed"},      // an empty setting counts as none
        {"x1", {"VISUAL=./vis", "EDITOR=./ed"}, ""},  // input ends: answered no
        {"nY", {"VISUAL=./vis"}, ""},
    };
    for (const auto& c : cases) {
        empty_run_dir dir;
        make_recorder(dir, "vis");
        make_recorder(dir, "ed");
        const auto r = run(dir.path(), {sectreg, "-nodebug"}, c.keys, c.env);
        EXPECT_EQ(r.status, 0) << c.keys;
        EXPECT_EQ(r.out, full) << c.keys;
        EXPECT_EQ(dir.exists("vis.out"), c.ran == "vis") << c.keys;
        EXPECT_EQ(dir.exists("ed.out"), c.ran == "ed") << c.keys;
        if (!c.ran.empty()) {
            EXPECT_EQ(dir.read(c.ran + ".out"), dir.path() + "\n[l7_out.txt]\n");
            // The recorder's copy shows the output as it stood when the recorder ran; text still
            // buffered in the program would be absent from it.
            EXPECT_EQ(dir.read(c.ran + ".out.stdout"), full) << "written out before the editor";
        }
    }
}

TEST(DriverDetached, ClosedStandardStreamsAnswerNo) {
    empty_run_dir dir;
    make_recorder(dir, "vis");
    // The shell closes all three before the program starts: no input is the answer "no".
    const auto r =
        run(dir.path(), {"/bin/sh", "-c", "exec " + sh_quote(sectreg) + " -nodebug <&- >&- 2>&-"},
            "y", {"VISUAL=./vis"});
    // With descriptors 0 to 2 closed, files the program opens next can take those numbers, yet it
    // must end with 0 and leave the report. The y passed to run never reaches it.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dir.exists("l7_out.txt"));
    EXPECT_FALSE(dir.exists("vis.out"));
    EXPECT_EQ(r.out, "");
}

}  // namespace
