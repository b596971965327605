// The end of a run in a terminal: the closing question with the standard output in a file,
// and the report in the editor, as a UTF-8 copy on a UTF-8 terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/cp866.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};
const std::string sectreg = SECTREG_BIN;
const std::string question = "Открыть файл результатов? (Y/N)";

void copy_sample(const scratch_dir& d) {
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// An editor stand-in: records the name it is given, the bytes of that file and its folder's
// permission bits into the run's folder, then does what edit says to the file ($1).
void make_editor(const scratch_dir& d, const std::string& edit) {
    d.write("ed", "#!/bin/sh\nprintf %s \"$1\" >" + sh_quote(d.file("given")) + "\ncat \"$1\" >" +
                      sh_quote(d.file("seen")) + "\nstat -c %a \"$(dirname \"$1\")\" >" +
                      sh_quote(d.file("mode")) + "\nstat -c %a l7_out.txt >" +
                      sh_quote(d.file("report_mode")) + "\n" + edit + "\n");
    ::chmod(d.file("ed").c_str(), 0755);
}

// The run on the sample data, answered Y; the pane stays open after it.
void run_to_the_editor(tmux_pane& t, const scratch_dir& d, const std::string& prefix,
                       const scratch_dir& tmp) {
    ASSERT_TRUE(t.start(prefix + sh_quote(sectreg) + "; echo \"[exit $?]\"; sleep 30", d.path(),
                        {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path()}));
    ASSERT_TRUE(t.wait_for("(Y/N)"));  // the Cyrillic shows only on a UTF-8 terminal
    t.send_text("Y");
    ASSERT_TRUE(t.wait_for("[exit "));
    EXPECT_NE(t.screen().find("[exit 0]"), std::string::npos);
}

std::string screen_joined(tmux_pane& t) {
    std::string s = t.screen();
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
}

bool empty_folder(const scratch_dir& d) { return fs::is_empty(d.path()); }

}  // namespace

TEST(ClosingQuestion, ShownOnTheConsoleWhileTheOutputGoesToAFile) {
    scratch_dir d;
    for (const char* f : fixtures::data_files) d.write(f, "");
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(sectreg) + " >out.txt", d.path()));
    ASSERT_TRUE(t.wait_for(question));
    const auto rows = t.rows();
    EXPECT_EQ(rows[2], "Обработка данных успешно завершена!");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], question) << "from the left edge, as when the output is the terminal";
    EXPECT_EQ(t.cursor(), std::make_pair(31, 4));
    t.send_text("n");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(d.read("out.txt"), "\r\nОткрыть файл результатов? (Y/N)"_cp) << "the file as before";
}

TEST(ReportInTheEditor, Utf8CopyAndWhatComesBackOfTheEdit) {
    const std::string report = read_file(examples / "expected" / "l7_out.txt");
    const std::string utf8_report = read_file(examples / "src" / "l7_out.utf8.txt");
    const std::string heading = "Создание файла";
    const std::string edit = "sed -i 's/" + heading + "/";
    struct edit_case {
        const char* name;
        std::string edit;   // what the editor does to the copy
        std::string after;  // the report afterwards ("" when not a file then)
        std::string told;   // the console line, "" for none (the copy is then removed)
        std::string kept;   // what the kept copy holds
    };
    const edit_case cases[] = {
        {"Cyrillic edit", edit + "Создание реестра/' \"$1\"",
         replaced(report, "Создание файла"_cp, "Создание реестра"_cp), "", ""},
        {"no change", ":", report, "", ""},
        {"line ends made CR LF", "sed -i 's/$/\\r/' \"$1\"", report, "", ""},
        {"euro sign", edit + "Создание € файла/' \"$1\"", report,
         "Правка содержит знаки вне CP866 и оставлена в ", "Создание € файла"},
        {"report replaced by a folder",
         "rm l7_out.txt; mkdir l7_out.txt; " + edit + "Создание реестра/' \"$1\"", "",
         "Файл результатов не перезаписан, правка в ", "Создание реестра"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        copy_sample(d);
        make_editor(d, c.edit);
        tmux_pane t;
        run_to_the_editor(t, d, "", tmp);

        const std::string copy = d.read("given");
        EXPECT_EQ(fs::path(copy).parent_path().parent_path(), tmp.path()) << copy;
        EXPECT_EQ(fs::path(copy).filename(), "l7_out.txt");
        EXPECT_TRUE(d.read("seen") == utf8_report) << "UTF-8 with LF line ends";
        EXPECT_EQ(d.read("mode"), "700\n");

        if (c.after.empty()) {
            EXPECT_TRUE(fs::is_directory(d.file("l7_out.txt")));
        } else {
            EXPECT_TRUE(d.read("l7_out.txt") == c.after) << "the report afterwards";
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o\n",
                          static_cast<unsigned>(fs::status(d.file("l7_out.txt")).permissions()));
            EXPECT_EQ(mode, d.read("report_mode")) << "permissions kept";
        }
        for (const auto& e : fs::directory_iterator(d.path()))
            EXPECT_EQ(e.path().filename().string().find(".l7_out"), std::string::npos)
                << "no half-written report left: " << e.path();
        if (c.told.empty()) {
            EXPECT_TRUE(empty_folder(tmp)) << "no temporary folder left";
            EXPECT_EQ(screen_joined(t).find("правка"), std::string::npos);
        } else {
            EXPECT_TRUE(fs::exists(copy)) << "the edited copy is kept";
            EXPECT_NE(read_file(copy).find(c.kept), std::string::npos);
            EXPECT_NE(screen_joined(t).find(c.told + copy), std::string::npos) << t.screen();
        }
    }
}

// Where the terminal's character set is not UTF-8 the editor opens the report itself.
TEST(ReportInTheEditor, OtherCharacterSetsOpenTheReportItself) {
    scratch_dir locales;
    const auto made = run(
        locales.path(), {"localedef", "-f", "KOI8-R", "-i", "ru_RU", locales.file("ru_RU.KOI8-R")});
    const std::string env = "LOCPATH=" + sh_quote(locales.path()) + " LC_ALL=ru_RU.KOI8-R ";
    const auto charmap = run(locales.path(), {"sh", "-c", env + "locale charmap"});
    if (made.status != 0 || charmap.out != "KOI8-R\n") GTEST_SKIP() << "no KOI8-R locale here";

    scratch_dir d, tmp;
    copy_sample(d);
    make_editor(d, ":");
    tmux_pane t;
    run_to_the_editor(t, d, env, tmp);
    EXPECT_EQ(d.read("given"), "l7_out.txt");
    EXPECT_TRUE(d.read("seen") == read_file(examples / "expected" / "l7_out.txt"));
    EXPECT_TRUE(empty_folder(tmp));
}
