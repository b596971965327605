// The end of a run in a terminal: the closing question with the standard output in a file,
// and the report in the editor, as a UTF-8 copy on a UTF-8 terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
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

// What the report's name stands for, as stat(1) gives it: owner:group mode links inode.
std::string stat_line(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    char line[96];
    std::snprintf(line, sizeof line, "%u:%u %o %lu %lu\n", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
                  static_cast<unsigned long>(st.st_nlink), static_cast<unsigned long>(st.st_ino));
    return line;
}

// The words before the inode.
std::string without_inode(const std::string& stat) { return stat.substr(0, stat.rfind(' ')); }
std::string inode_of(const std::string& stat) { return stat.substr(stat.rfind(' ') + 1); }

bool setpriv_found() { return run("/", {"sh", "-c", "command -v setpriv"}).status == 0; }

// The run on the sample, the editor doing what each row says to the copy or to the report,
// and what comes of it: the report's bytes, owner and mode afterwards, where the copy went,
// and the console line. Rows marked as_other_user run the program as uid 65534, so that a
// mode denies what it says and an owner cannot be given away.
TEST(ReportInTheEditor, RoundTrip) {
    const std::string report = read_file(examples / "expected" / "l7_out.txt");
    const std::string utf8_report = read_file(examples / "src" / "l7_out.utf8.txt");
    const std::string edited = replaced(report, "Создание файла"_cp, "Создание реестра"_cp);
    const std::string edit = "sed -i 's/Создание файла/Создание реестра/' \"$1\"";
    enum class copy_left { removed, file, link, fifo, folder, folder_only };
    struct trip {
        const char* name;
        std::string before;  // shell commands in the run's folder before the run, as root
        bool as_other_user;
        std::string edit;   // what the editor does; $1 is the copy
        std::string after;  // the report's bytes afterwards, read at its name
        bool new_inode;     // renamed over (otherwise the report keeps its inode)
        std::string told;   // the console line, "" for none
        copy_left copy;
        std::string kept = "";          // what a kept copy holds
        bool report_swapped = false;    // the editor put something else at the report's name
        std::function<void(const scratch_dir&)> also = {};
    };
    const std::string same = ", отчёт не изменён, правка в ";
    const trip trips[] = {
        {"Cyrillic edit", "", false, edit, edited, true, "", copy_left::removed},
        {"no change", "", false, ":", report, false, "", copy_left::removed},
        {"line ends made CR LF", "", false, "sed -i 's/$/\\r/' \"$1\"", report, false, "",
         copy_left::removed},
        {"euro sign", "", false, "sed -i 's/Создание файла/Создание € файла/' \"$1\"", report,
         false, "Правка содержит знаки вне CP866 и оставлена в ", copy_left::file,
         "Создание € файла"},
        {"editor exits 1", "", false, edit + "; exit 1", report, false,
         "Редактор завершился с кодом 1" + same, copy_left::file, "Создание реестра"},
        // The shell that runs $VISUAL reports its editor's death as 128 + the signal.
        {"editor killed while it writes", "", false,
         "head -c 1000 \"$1\" >part; cat part >\"$1\"; kill -9 $$", report, false,
         "Редактор завершился с кодом 137" + same, copy_left::file, utf8_report.substr(0, 1000)},
        {"copy swapped for a link to a private file", "printf secret >private; chmod 600 private",
         false, "rm \"$1\"; ln -s \"$PWD/private\" \"$1\"", report, false,
         "Копия отчёта заменена (ссылка), отчёт не изменён: ", copy_left::link},
        {"copy swapped for a FIFO", "", false, "rm \"$1\"; mkfifo \"$1\"", report, false,
         "Копия отчёта заменена (канал), отчёт не изменён: ", copy_left::fifo},
        {"copy swapped for a folder", "", false, "rm \"$1\"; mkdir \"$1\"", report, false,
         "Копия отчёта заменена (папка), отчёт не изменён: ", copy_left::folder},
        {"copy deleted", "", false, "rm \"$1\"", report, false,
         "Копии отчёта нет, отчёт не изменён; папка копии ", copy_left::folder_only},
        {"copy made unreadable", "", true, edit + "; chmod 000 \"$1\"", report, false,
         "Копия отчёта не читается" + same, copy_left::file, ""},
        {"report replaced by a link while the editor runs", "printf target >target", false,
         "rm l7_out.txt; ln -s target l7_out.txt; " + edit, "target", false,
         "Файл результатов подменён после работы программы и не изменён, правка в ",
         copy_left::file, "Создание реестра", true,
         [](const scratch_dir& d) { EXPECT_TRUE(fs::is_symlink(d.file("l7_out.txt"))); }},
        {"report replaced by a folder", "", false, "rm l7_out.txt; mkdir l7_out.txt; " + edit, "",
         false, "Файл результатов подменён после работы программы и не изменён, правка в ",
         copy_left::file, "Создание реестра", true,
         [](const scratch_dir& d) { EXPECT_TRUE(fs::is_directory(d.file("l7_out.txt"))); }},
        {"report of another owner", ": >l7_out.txt; chown 65534:65534 l7_out.txt; chmod 640 l7_out.txt",
         false, edit, edited, true, "", copy_left::removed, "", false,
         [](const scratch_dir& d) {
             EXPECT_EQ(without_inode(stat_line(d.file("l7_out.txt"))), "65534:65534 640 1");
         }},
        {"report with a second hard link", ": >l7_out.txt; chmod 604 l7_out.txt; ln l7_out.txt other",
         false, edit, edited, false, "", copy_left::removed, "", false,
         [&](const scratch_dir& d) {
             EXPECT_TRUE(d.read("other") == edited) << "the other name sees the edit";
             EXPECT_EQ(without_inode(stat_line(d.file("other"))), "0:0 604 2");
         }},
        // The run's user cannot give a new file root's ownership: the report is written in place.
        {"report of root, run by another user", ": >l7_out.txt; chmod 666 l7_out.txt", true, edit,
         edited, false, "", copy_left::removed, "", false,
         [](const scratch_dir& d) {
             EXPECT_EQ(without_inode(stat_line(d.file("l7_out.txt"))), "0:0 666 1");
         }},
    };
    const bool root = ::geteuid() == 0;
    const bool other_user = root && setpriv_found();
    std::string skipped;
    for (const auto& c : trips) {
        SCOPED_TRACE(c.name);
        const bool needs_root = c.as_other_user || c.before.find("chown") != std::string::npos;
        if ((c.as_other_user && !other_user) || (needs_root && !root)) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
            continue;
        }
        scratch_dir d, tmp;
        copy_sample(d);
        // The editor notes what the report was before anything is done to it.
        make_editor(d, "stat -c '%u:%g %a %h %i' l7_out.txt >" + sh_quote(d.file("report_stat")) +
                           "\n" + c.edit);
        if (c.as_other_user) {
            for (const auto* dir : {&d, &tmp})
                ASSERT_EQ(run("/", {"chown", "-R", "65534:65534", dir->path()}).status, 0);
        }
        if (!c.before.empty()) {
            ASSERT_EQ(run(d.path(), {"sh", "-c", c.before}).status, 0);
        }
        tmux_pane t;
        run_to_the_editor(t, d,
                          c.as_other_user ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- "
                                          : "",
                          tmp);

        const std::string copy = d.read("given");
        const std::string folder = fs::path(copy).parent_path().string();
        EXPECT_EQ(fs::path(folder).parent_path(), tmp.path()) << copy;
        EXPECT_EQ(fs::path(copy).filename(), "l7_out.txt");
        EXPECT_TRUE(d.read("seen") == utf8_report) << "UTF-8 with LF line ends";
        EXPECT_EQ(d.read("mode"), "700\n");

        if (fs::is_regular_file(d.file("l7_out.txt")))
            EXPECT_TRUE(d.read("l7_out.txt") == c.after) << "the report afterwards";
        else
            EXPECT_TRUE(c.after.empty()) << "the report is not a file afterwards";
        if (!c.report_swapped) {
            const std::string before = d.read("report_stat"), now = stat_line(d.file("l7_out.txt"));
            EXPECT_EQ(without_inode(now), without_inode(before)) << "owner, group, mode, links";
            EXPECT_EQ(inode_of(now) != inode_of(before), c.new_inode) << before << now;
        }
        if (c.also) c.also(d);
        for (const auto& e : fs::directory_iterator(d.path()))
            EXPECT_EQ(e.path().filename().string().find(".l7_out"), std::string::npos)
                << "no half-written report left: " << e.path();

        const fs::file_status left = fs::symlink_status(copy);
        switch (c.copy) {
            case copy_left::removed: EXPECT_TRUE(empty_folder(tmp)) << "no folder left"; break;
            case copy_left::file:
                EXPECT_TRUE(fs::is_regular_file(left));
                EXPECT_NE(read_file(copy).find(c.kept), std::string::npos) << "the edit is kept";
                break;
            case copy_left::link: EXPECT_TRUE(fs::is_symlink(left)); break;
            case copy_left::fifo: EXPECT_TRUE(fs::is_fifo(left)); break;
            case copy_left::folder: EXPECT_TRUE(fs::is_directory(left)); break;
            case copy_left::folder_only:
                EXPECT_TRUE(fs::is_directory(folder));
                EXPECT_FALSE(fs::exists(left));
                break;
        }
        const std::string screen = t.joined_screen();
        if (c.told.empty()) {
            EXPECT_EQ(screen.find("отчёт"), std::string::npos) << screen;
            EXPECT_EQ(screen.find("Файл результатов"), std::string::npos) << screen;
        } else {
            const std::string where = c.copy == copy_left::folder_only ? folder : copy;
            EXPECT_NE(screen.find(c.told + where), std::string::npos) << screen;
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not run: " << skipped
                     << (root ? " (setpriv is missing)" : " (they need root, to chown)");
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
