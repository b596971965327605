// The batch run in a real terminal: what the user sees while the run goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/cp866_utf8.h"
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

// A faulty record ends the reading of its data file: after the batch, before the closing
// message, the console names the file and the record, on the terminal in its character set
// and without one on the standard error in code page 866. The status stays 0.
TEST(TerminalRun, FaultyRecordIsNamedOnTheConsole) {
    struct fault {
        const char* file;
        const char* from;  // the numbers line of its record 2, with a comma for the point
        const char* to;
    };
    const fault crat{"crat.dat", "2 450.5 20", "2 450,5 20"};
    const fault add{"add.dat", "1.75 320 11", "1,75 320 11"};
    const auto line = [](const fault& f) {
        return std::string(f.file) +
               ": запись 2 с ошибкой, остаток файла не прочитан, см. отчёт l7_out.txt";
    };
    struct faulty_case {
        const char* name;
        std::vector<fault> faults;
        bool terminal;
    };
    const faulty_case cases[] = {
        {"crat.dat on a terminal", {crat}, true},
        {"add.dat on a terminal", {add}, true},
        {"both on a terminal", {crat, add}, true},
        {"crat.dat without a terminal", {crat}, false},
        {"add.dat without a terminal", {add}, false},
        {"both without a terminal", {crat, add}, false},
    };
    const std::string closing = "Обработка данных успешно завершена!";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
        for (const auto& f : c.faults) {
            std::string data = d.read(f.file);
            const std::size_t at = data.find(f.from);
            ASSERT_NE(at, std::string::npos);
            d.write(f.file, data.replace(at, std::strlen(f.from), f.to));
        }
        std::string console;
        int status = -1;
        if (c.terminal) {
            tmux_pane t;
            ASSERT_TRUE(
                t.start(sh_quote(SECTREG_BIN) + " -nodebug > out.txt; echo \"[exit $?]\"; sleep 30",
                        d.path()));
            ASSERT_TRUE(t.wait_for("(Y/N)"));
            t.send_text("n");
            ASSERT_TRUE(t.wait_for("[exit "));
            console = t.screen();
            status = t.screen().find("[exit 0]") != std::string::npos ? 0 : 1;
        } else {
            const auto r = run(d.path(), {SECTREG_BIN, "-nodebug"}, "n");
            status = r.status;
            console = cp866::to_utf8_text(r.err);  // CR LF read as LF
            d.write("out.txt", r.out);
        }
        EXPECT_EQ(status, 0);
        std::size_t last = 0;
        for (const auto& f : c.faults) {
            const std::size_t at = console.find(line(f) + "\n");
            ASSERT_NE(at, std::string::npos) << console;
            EXPECT_GE(at, last) << "the files in the order they are read";
            last = at;
            const std::string report = d.read("l7_out.txt");
            EXPECT_NE(report.find("[Запись 2 файла "_cp + std::string(f.file) +
                                  " содержит ошибку: чтение файла прекращено!]"_cp),
                      std::string::npos);
        }
        EXPECT_LT(last, console.find(closing)) << "before the closing message:\n" << console;
        EXPECT_EQ(d.read("out.txt").find(std::string("запись"_cp)), std::string::npos)
            << "nothing of it on the standard output";
    }
}
