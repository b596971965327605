// The end of a run in a terminal: the closing question with the standard output in a file,
// and the report in the editor, as a UTF-8 copy on a UTF-8 terminal.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/workload.h"
#include "platform/cp866.h"
#include "support/fault_log.h"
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

// The run in d with the settings env, after prefix (a command that runs the program, or ""),
// answered Y; waits for its end, and the pane stays open after it.
void run_answering_yes(tmux_pane& t, const scratch_dir& d, const std::string& prefix,
                       const std::vector<std::string>& env, int timeout_ms = 5000) {
    ASSERT_TRUE(t.start(prefix + sh_quote(sectreg) + " -nodebug; echo \"[exit $?]\"; sleep 30",
                        d.path(), env));
    ASSERT_TRUE(t.wait_for("(Y/N)", timeout_ms));  // the Cyrillic shows only on a UTF-8 terminal
    t.send_text("Y");
    ASSERT_TRUE(t.wait_for("[exit ", timeout_ms));
}

// The run on the sample data with the editor ed, answered Y, ended with status 0.
void run_to_the_editor(tmux_pane& t, const scratch_dir& d, const std::string& prefix,
                       const scratch_dir& tmp) {
    run_answering_yes(t, d, prefix, {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path()});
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

// "uid:gid" as stat prints them.
std::string ids(uid_t u, gid_t g) { return std::to_string(u) + ":" + std::to_string(g); }
// The user and group of the system's own that the rows as_other_user run as (nobody).
std::string other_ids() {
    const passwd* pw = ::getpwnam("nobody");
    return pw ? ids(pw->pw_uid, pw->pw_gid) : "";
}

// The run on the sample, the editor doing what each row says to the copy or to the report,
// and what comes of it: the report's bytes, owner and mode afterwards, where the copy went,
// and the console line. Rows marked as_other_user run the program as the user nobody, so that a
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
        std::string kept = "";        // what a kept copy holds
        bool report_swapped = false;  // the editor put something else at the report's name
        std::function<void(const scratch_dir&)> also = {};
    };
    const std::string same = ", отчёт не изменён, правка в ";
    const std::string runner = ids(::geteuid(), ::getegid()), other = other_ids();
    std::string impostor = report;
    impostor[10] = 'Z';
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
        {"editor killed while it writes", "", false,
         "head -c 1000 \"$1\" >part; cat part >\"$1\"; kill -9 $$", report, false,
         "Редактор прерван сигналом 9" + same, copy_left::file, utf8_report.substr(0, 1000)},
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
        {"report of another owner",
         ": >l7_out.txt; chown " + other + " l7_out.txt; chmod 640 l7_out.txt", false, edit, edited,
         true, "", copy_left::removed, "", false,
         [&](const scratch_dir& d) {
             EXPECT_EQ(without_inode(stat_line(d.file("l7_out.txt"))), other + " 640 1");
         }},
        {"report with a second hard link",
         ": >l7_out.txt; chmod 604 l7_out.txt; ln l7_out.txt other", false, edit, edited, false, "",
         copy_left::removed, "", false,
         [&](const scratch_dir& d) {
             EXPECT_TRUE(d.read("other") == edited) << "the other name sees the edit";
             EXPECT_EQ(without_inode(stat_line(d.file("other"))), runner + " 604 2");
         }},
        {"report with set-id and sticky bits", ": >l7_out.txt; chmod 7644 l7_out.txt", false, edit,
         edited, true, "", copy_left::removed},
        // Another file at the report's name, of the same size and time: only its device and
        // inode tell it from the report, and it gets no edit.
        {"report replaced by an impostor of the same size and time", "", false,
         "cp l7_out.txt imp; printf Z | dd of=imp bs=1 seek=10 conv=notrunc 2>/dev/null; "
         "touch -r l7_out.txt imp; mv imp l7_out.txt; " +
             edit,
         impostor, false,
         "Файл результатов подменён после работы программы и не изменён, правка в ",
         copy_left::file, "Создание реестра", true},
        // A link of the user's, there before the run, which the run wrote through: the edit
        // goes where the run wrote, and the link stays.
        {"report a link the run wrote through", "printf old >real; ln -s real l7_out.txt", false,
         edit, edited, false, "", copy_left::removed, "", false,
         [&](const scratch_dir& d) {
             EXPECT_TRUE(fs::is_symlink(d.file("l7_out.txt")));
             EXPECT_TRUE(d.read("real") == edited);
         }},
        // The run's user cannot give a new file root's ownership: the report is written in place.
        {"report of root, run by another user", ": >l7_out.txt; chmod 666 l7_out.txt", true, edit,
         edited, false, "", copy_left::removed, "", false,
         [&](const scratch_dir& d) {
             EXPECT_EQ(without_inode(stat_line(d.file("l7_out.txt"))), runner + " 666 1");
         }},
    };
    const bool root = ::geteuid() == 0;
    const bool other_user = root && setpriv_found() && !other.empty();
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
        make_editor(d, "stat -L -c '%u:%g %a %h %i' l7_out.txt >" +
                           sh_quote(d.file("report_stat")) + "\n" + c.edit);
        if (c.as_other_user) {
            for (const auto* dir : {&d, &tmp})
                ASSERT_EQ(run("/", {"chown", "-R", other, dir->path()}).status, 0);
        }
        if (!c.before.empty()) {
            ASSERT_EQ(run(d.path(), {"sh", "-c", c.before}).status, 0);
        }
        tmux_pane t;
        run_to_the_editor(t, d,
                          c.as_other_user
                              ? "setpriv --reuid=nobody --regid=" +
                                    other.substr(other.find(':') + 1) + " --clear-groups -- "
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
            case copy_left::removed:
                EXPECT_TRUE(empty_folder(tmp)) << "no folder left";
                break;
            case copy_left::file:
                EXPECT_TRUE(fs::is_regular_file(left));
                EXPECT_NE(read_file(copy).find(c.kept), std::string::npos) << "the edit is kept";
                break;
            case copy_left::link:
                EXPECT_TRUE(fs::is_symlink(left));
                break;
            case copy_left::fifo:
                EXPECT_TRUE(fs::is_fifo(left));
                break;
            case copy_left::folder:
                EXPECT_TRUE(fs::is_directory(left));
                break;
            case copy_left::folder_only:
                EXPECT_TRUE(fs::is_directory(folder));
                EXPECT_FALSE(fs::exists(left));
                break;
        }
        const std::string screen = t.unbroken_screen();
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
    if (made.status != 0 || charmap.out != "KOI8-R\n")
        GTEST_SKIP() << "no KOI8-R locale can be made here (localedef needs the locale sources; "
                        "Debian: apt-get install locales)";

    scratch_dir d, tmp;
    copy_sample(d);
    make_editor(d, ":");
    tmux_pane t;
    run_to_the_editor(t, d, env, tmp);
    EXPECT_EQ(d.read("given"), "l7_out.txt");
    EXPECT_TRUE(d.read("seen") == read_file(examples / "expected" / "l7_out.txt"));
    EXPECT_TRUE(empty_folder(tmp));
}

// Where no copy can be made, one line says so and the editor gets the report itself, in code
// page 866.
TEST(ReportInTheEditor, WithoutACopyTheEditorGetsTheReportItself) {
    struct place {
        const char* name;
        std::string reason;  // the system's words for what failed
    };
    const place places[] = {
        {"TMPDIR missing", "No such file or directory"},
        {"TMPDIR a file", "Not a directory"},
        {"TMPDIR full", "No space left on device"},
    };
    std::string skipped;
    for (const auto& c : places) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        copy_sample(d);
        make_editor(d, ":");
        std::string tmpdir = tmp.file("missing");
        bool mounted = false;
        if (c.reason == "Not a directory") tmpdir = tmp.write("file", "");
        if (c.reason == "No space left on device") {
            // A small file system of its own, filled before the run.
            mounted =
                run("/", {"mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", tmp.path()}).status ==
                0;
            if (!mounted) {
                skipped += c.name;
                continue;
            }
            run("/", {"sh", "-c", "cat /dev/zero >" + sh_quote(tmp.file("fill"))});
            tmpdir = tmp.path();
        }
        tmux_pane t;
        ASSERT_TRUE(t.start(sh_quote(sectreg) + "; echo \"[exit $?]\"; sleep 30", d.path(),
                            {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmpdir}));
        ASSERT_TRUE(t.wait_for("(Y/N)"));
        t.send_text("Y");
        ASSERT_TRUE(t.wait_for("[exit "));
        EXPECT_NE(t.screen().find("[exit 0]"), std::string::npos);
        EXPECT_EQ(d.read("given"), "l7_out.txt");
        EXPECT_TRUE(d.read("seen") == read_file(examples / "expected" / "l7_out.txt"));
        EXPECT_NE(
            t.unbroken_screen().find("Копия отчёта для редактора не сделана в " + tmpdir + ": " +
                                     c.reason + "; редактор получит сам отчёт в CP866"),
            std::string::npos)
            << t.unbroken_screen();
        if (mounted) {
            for (const auto& e : fs::directory_iterator(tmp.path()))
                EXPECT_EQ(e.path().filename(), "fill") << "no folder of a copy left";
            run("/", {"umount", tmp.path()});
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not run: " << skipped << " (no tmpfs can be mounted"
                     << (::geteuid() != 0 ? ": needs root)" : ")");
}

// In the C or POSIX locale the terminal counts as UTF-8 and the copy is UTF-8; the editor
// then gets a UTF-8 LC_CTYPE (or LC_ALL, where that is set), and nothing else changes.
TEST(ReportInTheEditor, Utf8CharacterSetForTheEditorOfTheCopy) {
    struct locale_case {
        const char* name;
        std::string env;   // the env(1) arguments the program starts with
        std::string seen;  // LC_ALL|LC_CTYPE|LANG as the editor sees them
    };
    const locale_case cases[] = {
        {"no locale set", "-u LC_ALL -u LANG", "unset|C.UTF-8|unset"},
        {"LANG=POSIX", "-u LC_ALL LANG=POSIX", "unset|C.UTF-8|POSIX"},
        {"LC_CTYPE=C under a UTF-8 LANG", "-u LC_ALL LANG=C.UTF-8 LC_CTYPE=C",
         "unset|C.UTF-8|C.UTF-8"},
        {"LC_ALL=C", "LC_ALL=C LANG=C.UTF-8", "C.UTF-8|unset|C.UTF-8"},
        {"already UTF-8", "-u LC_ALL LANG=C.UTF-8", "unset|unset|C.UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        copy_sample(d);
        make_editor(
            d, "printf '%s|%s|%s' \"${LC_ALL-unset}\" \"${LC_CTYPE-unset}\" \"${LANG-unset}\" >" +
                   sh_quote(d.file("locale")) + "\nlocale charmap >" + sh_quote(d.file("charmap")) +
                   "\nenv | sort >" + sh_quote(d.file("env_seen")));
        tmux_pane t;
        const std::string prefix = "env " + c.env + " MARK='a b' ";
        ASSERT_TRUE(t.start(prefix + "sh -c 'env | sort >env_before'; " + prefix +
                                sh_quote(sectreg) + "; echo \"[exit $?]\"; sleep 30",
                            d.path(), {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path()}));
        ASSERT_TRUE(t.wait_for("(Y/N)"));
        t.send_text("Y");
        ASSERT_TRUE(t.wait_for("[exit "));
        EXPECT_TRUE(d.read("seen") == read_file(examples / "src" / "l7_out.utf8.txt"))
            << "the UTF-8 copy";
        EXPECT_EQ(d.read("locale"), c.seen);
        EXPECT_EQ(d.read("charmap"), "UTF-8\n");
        // Every other variable as the program got it.
        const auto others = [](std::string env) {
            std::string kept;
            for (std::size_t at = 0; at < env.size();) {
                const std::size_t nl = env.find('\n', at);
                const std::string line = env.substr(at, nl - at);
                if (!line.starts_with("LC_ALL=") && !line.starts_with("LC_CTYPE="))
                    kept += line + "\n";
                at = nl == std::string::npos ? env.size() : nl + 1;
            }
            return kept;
        };
        EXPECT_EQ(others(d.read("env_seen")), others(d.read("env_before")));
        EXPECT_NE(d.read("env_seen").find("MARK=a b\n"), std::string::npos);
    }
}

// The editor draws on the terminal and reads its keys there, whatever the program's own
// standard streams are; a file of the output holds only the program's bytes.
TEST(ReportInTheEditor, EditorGetsTheTerminalWhenAStreamIsRedirected) {
    scratch_dir sample_dir;
    copy_sample(sample_dir);
    const std::string program_bytes = run(sample_dir.path(), {sectreg}, "n").out;
    ASSERT_FALSE(program_bytes.empty());
    struct stream_case {
        const char* name;
        std::string command;  // around the program
        const char* file;     // the file a stream went to, "" for none
        std::string bytes;    // what it holds afterwards
    };
    const stream_case cases[] = {
        {"standard output to a file", sh_quote(sectreg) + " >out.txt", "out.txt", program_bytes},
        {"standard error to a file", sh_quote(sectreg) + " 2>err.txt", "err.txt", ""},
        {"answer from a pipe", "printf Y | " + sh_quote(sectreg), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        copy_sample(d);
        make_editor(d,
                    "a=no; b=no; e=no; [ -t 0 ] && a=yes; [ -t 1 ] && b=yes; [ -t 2 ] && e=yes\n"
                    "echo \"EDITOR SCREEN $a $b $e\"; echo 'EDITOR ERROR' >&2; read key");
        tmux_pane t;
        ASSERT_TRUE(t.start(c.command + "; echo \"[exit $?]\"; sleep 30", d.path(),
                            {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path()}));
        if (c.command.find('|') == std::string::npos) {  // else the pipe answers
            ASSERT_TRUE(t.wait_for("(Y/N)"));
            t.send_text("Y");
        }
        ASSERT_TRUE(t.wait_for("EDITOR SCREEN yes yes yes")) << t.screen();
        EXPECT_TRUE(t.wait_for("EDITOR ERROR"));
        t.send_key("Enter");  // read by the editor from the terminal
        ASSERT_TRUE(t.wait_for("[exit 0]")) << t.screen();
        if (*c.file) {
            EXPECT_TRUE(d.read(c.file) == c.bytes) << c.file;
        }
        EXPECT_TRUE(empty_folder(tmp)) << "the copy, unchanged, is gone";
    }
}

// SIGTERM or SIGHUP while the editor runs: the editor gets the signal too, and once it has
// ended the console says where the copy is; the report stays as it was.
TEST(ReportInTheEditor, EndedWhileTheEditorRunsSaysWhereTheCopyIs) {
    const std::string report = read_file(examples / "expected" / "l7_out.txt");
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        scratch_dir d, tmp;
        copy_sample(d);
        make_editor(d,
                    "trap 'kill $!; printf ended >" + sh_quote(d.file("editor_end")) +
                        "; exit 1' TERM HUP\nsed -i 's/Создание файла/Создание реестра/' \"$1\"\n"
                        "printf editing >" +
                        sh_quote(d.file("editing")) + "\nsleep 30 & wait");
        tmux_pane t;
        ASSERT_TRUE(t.start("sh -c 'echo $$ >pid; exec \"$0\"' " + sh_quote(sectreg) +
                                "; echo \"[exit $?]\"; sleep 30",
                            d.path(), {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path()}));
        ASSERT_TRUE(t.wait_for("(Y/N)"));
        t.send_text("Y");
        for (int i = 0; i < 250 && !d.exists("editing"); ++i) ::usleep(20000);
        ASSERT_TRUE(d.exists("editing"));
        const pid_t pid = std::atoi(d.read("pid").c_str());
        ASSERT_GT(pid, 1);
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_TRUE(t.wait_for("[exit "));
        EXPECT_NE(t.screen().find("[exit " + std::to_string(128 + sig) + "]"), std::string::npos)
            << "the signal's own end";
        EXPECT_EQ(d.read("editor_end"), "ended");
        const std::string copy = d.read("given");
        EXPECT_NE(
            t.unbroken_screen().find("Программа прервана, отчёт не изменён, правка в " + copy),
            std::string::npos)
            << t.unbroken_screen();
        EXPECT_NE(read_file(copy).find("Создание реестра"), std::string::npos)
            << "the edit is kept";
        EXPECT_TRUE(d.read("l7_out.txt") == report);
    }
}

// The question's line is ended before an editor starts: what the shell says of a VISUAL it
// cannot find starts on a row of its own, and the editor tried next still gets the report.
TEST(ReportInTheEditor, TheQuestionsLineEndsBeforeTheEditorSpeaks) {
    scratch_dir d, tmp;
    copy_sample(d);
    make_editor(d, ":");
    tmux_pane t;
    run_answering_yes(
        t, d, "",
        {"VISUAL=" + d.file("missing"), "EDITOR=" + d.file("ed"), "TMPDIR=" + tmp.path()});
    const auto rows = t.rows();
    std::size_t question = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find("(Y/N)") != std::string::npos) question = i;
    ASSERT_LT(question + 1, rows.size()) << t.screen();
    EXPECT_TRUE(rows[question].ends_with("(Y/N)")) << t.screen();
    EXPECT_NE(rows[question + 1].find("not found"), std::string::npos) << t.screen();
    EXPECT_FALSE(rows[question + 1].starts_with(" ")) << t.screen();
    EXPECT_EQ(fs::path(d.read("given")).filename(), "l7_out.txt") << "EDITOR was started";
}

// The copy's folder only where no other user can change it, and only what the program made
// there is taken back: a TMPDIR others may write in is passed over for /tmp, a private folder
// moved aside for another, a copy turned into a hard link of another file or an editor that
// ends 126 after writing leave the report as it was and the edit named; whatever an editor
// leaves beside the copy goes with its folder, nothing followed out of it.
TEST(ReportInTheEditor, UnsafePlacesAndCopiesPutInItsPlace) {
    const std::string report = read_file(examples / "expected" / "l7_out.txt");
    const std::string edited = replaced(report, "Создание файла"_cp, "Создание реестра"_cp);
    const std::string edit = "sed -i 's/Создание файла/Создание реестра/' \"$1\"";
    enum class left { nothing, copy_named, moved_folder };
    struct edge {
        const char* name;
        bool tmp_open_to_all;  // TMPDIR of mode 0777 without the sticky bit
        std::string edit;      // $1 is the copy, $f its folder
        bool taken;
        std::string told;  // the console line up to the path it names
        left what_is_left;
    };
    const edge edges[] = {
        {"TMPDIR writable by others", true, edit, true, "", left::nothing},
        {"private folder moved aside and another put at its path", false,
         "mv \"$f\" \"$f.moved\"; mkdir \"$f\"; sed -i 's/Создание файла/Подмена/' "
         "\"$f.moved/l7_out.txt\"; cp \"$f.moved/l7_out.txt\" \"$1\"",
         false,
         "Папка копии подменена, пока работал редактор: правка не взята, отчёт не изменён; папка ",
         left::moved_folder},
        {"copy made a hard link of a secret", false, "rm \"$1\"; ln \"$PWD/secret\" \"$1\"", false,
         "Копия отчёта заменена (жёсткая ссылка), отчёт не изменён: ", left::copy_named},
        {"edit, then exit 126", false, edit + "; exit 126", false,
         "Редактор завершился с кодом 126, отчёт не изменён, правка в ", left::copy_named},
        {"a folder and a link left beside the copy", false,
         "mkdir -p \"$f/swap/deeper\"; touch \"$f/swap/deeper/x\"; ln -s \"$PWD\" "
         "\"$f/outside\"; " +
             edit,
         true, "", left::nothing},
    };
    for (const auto& c : edges) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        copy_sample(d);
        d.write("secret", "secret");
        ::chmod(d.file("secret").c_str(), 0600);
        if (c.tmp_open_to_all) ::chmod(tmp.path().c_str(), 0777);
        make_editor(d, "f=$(dirname \"$1\")\n" + c.edit);
        // The editor tried after a 126 that counts as not started.
        d.write("second", "#!/bin/sh\nprintf second >" + sh_quote(d.file("second_ran")) + "\n");
        ::chmod(d.file("second").c_str(), 0755);
        tmux_pane t;
        run_answering_yes(
            t, d, "",
            {"VISUAL=" + d.file("ed"), "EDITOR=" + d.file("second"), "TMPDIR=" + tmp.path()});
        EXPECT_NE(t.screen().find("[exit 0]"), std::string::npos);
        const std::string copy = d.read("given");
        ASSERT_FALSE(copy.empty()) << "the editor ran";
        EXPECT_FALSE(d.exists("second_ran")) << "no second editor";
        const std::string folder = fs::path(copy).parent_path().string();
        const std::string screen = t.unbroken_screen();
        if (c.tmp_open_to_all) {
            EXPECT_EQ(fs::path(folder).parent_path(), "/tmp") << copy;
            EXPECT_NE(screen.find("Другие пользователи могут менять " + tmp.path() +
                                  ": копия отчёта сделана в " + folder),
                      std::string::npos)
                << screen;
        } else {
            EXPECT_EQ(fs::path(folder).parent_path(), tmp.path()) << copy;
        }
        EXPECT_TRUE(d.read("l7_out.txt") == (c.taken ? edited : report)) << "the report afterwards";
        EXPECT_EQ(d.read("secret"), "secret");
        if (!c.told.empty()) {
            const std::string where = c.what_is_left == left::moved_folder ? folder : copy;
            EXPECT_NE(screen.find(c.told + where), std::string::npos) << screen;
        }
        switch (c.what_is_left) {
            case left::nothing:
                EXPECT_FALSE(fs::exists(folder)) << "the copy's folder is gone";
                EXPECT_TRUE(fs::exists(d.path())) << "nothing followed out of it";
                break;
            case left::copy_named:
                EXPECT_TRUE(fs::exists(copy));
                if (c.edit.find("sed") != std::string::npos) {
                    EXPECT_NE(read_file(copy).find("Создание реестра"), std::string::npos);
                }
                break;
            case left::moved_folder:
                EXPECT_NE(read_file(folder + ".moved/l7_out.txt").find("Подмена"),
                          std::string::npos)
                    << "the program's own folder, moved aside, is left as the editor left it";
                break;
        }
        fs::remove_all(folder + ".moved");
        if (fs::path(folder).parent_path() == "/tmp") fs::remove_all(folder);
    }
}

// Ctrl-C soon after the editor has ended, while a large edit is being written back (by a new
// file renamed over the report, or into the report itself where it has a second link): the
// signal waits until the report is whole, then ends the program with its own status.
TEST(ReportInTheEditor, InterruptDuringTheWriteBackWaitsForAWholeReport) {
    scratch_dir src;
    workload::write_files(src.path(),
                          workload::generate(workload::from_args(
                              {"shape=batch", "crat=150000", "add=10", "trainer_queries=3",
                               "section_queries=3", "corrections=3", "seed=5"})));
    struct path_case {
        const char* name;
        bool second_link;
    };
    for (const path_case c : {path_case{"by rename", false}, path_case{"in place", true}}) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        for (const char* f : fixtures::data_files) fs::copy_file(src.file(f), d.file(f));
        if (c.second_link) {
            ASSERT_EQ(run(d.path(), {"sh", "-c", ": >l7_out.txt; ln l7_out.txt other"}).status, 0);
        }
        // The editor changes the copy, leaves a sender that waits for the editor's end and
        // then interrupts the program, and ends.
        make_editor(d,
                    "sed -i 's/Создание файла/Создание реестра/' \"$1\"\n"
                    "me=$$ program=$PPID\n"
                    "(while kill -0 $me 2>/dev/null; do sleep 0.01; done; sleep 0.05;"
                    " kill -INT $program) >/dev/null 2>&1 &");
        tmux_pane t;
        // The report as the batch leaves it: what the edit is made on.
        const std::string before = [&] {
            scratch_dir batch;
            for (const char* f : fixtures::data_files) fs::copy_file(src.file(f), batch.file(f));
            run(batch.path(), {sectreg, "-nodebug"}, "n");
            return batch.read("l7_out.txt");
        }();
        run_answering_yes(t, d, "", {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path()}, 30000);
        EXPECT_NE(t.screen().find("[exit 130]"), std::string::npos) << t.screen();
        const std::string after = d.read("l7_out.txt");
        EXPECT_TRUE(after == replaced(before, "Создание файла"_cp, "Создание реестра"_cp))
            << "the whole edit, not a part of it: " << after.size() << " of " << before.size();
        if (c.second_link) {
            EXPECT_TRUE(d.read("other") == after);
        }
        EXPECT_TRUE(empty_folder(tmp)) << "the copy goes once the report is whole";
        for (const auto& e : fs::directory_iterator(d.path()))
            EXPECT_EQ(e.path().filename().string().find(".l7_out"), std::string::npos)
                << "no half-written report left: " << e.path();
    }
}

#ifdef FAULT_INJECT_LIB
namespace {
// The program with the fault library in front of it: a sanitizer's runtime, where the build
// has one, is told to accept that it does not come first.
std::string with_faults() {
    return "env LD_PRELOAD=" + sh_quote(FAULT_INJECT_LIB) +
           " ASAN_OPTIONS=" + sh_quote(asan_options_beside_preload()) + " ";
}
}  // namespace

// Every call of the round trip that can fail, made to fail once through the file layer's seam:
// the report stays as it was (or, where only the new file's owner could not be given, the
// edit goes into the report itself), the copy is kept and named with the system's reason,
// and no temporary file is left beside the report.
TEST(ReportInTheEditor, EveryFailingCallOfTheWriteBackLeavesTheEditNamed) {
    const std::string report = read_file(examples / "expected" / "l7_out.txt");
    const std::string edited = replaced(report, "Создание файла"_cp, "Создание реестра"_cp);
    const std::string not_written = "Файл результатов не перезаписан, правка в ";
    const std::string unreadable = "Копия отчёта не читается, отчёт не изменён, правка в ";
    struct injected {
        const char* name;
        const char* kind;
        const char* file;  // FAULT_FILE, "" for any
        bool second_link;  // the report has another name: written in place
        std::string told;  // the line up to the copy's path, "" for none
        bool taken;        // the edit is in the report afterwards
        bool cut = false;  // taken whole, but not known to be on the disk
    };
    const injected cases[] = {
        {"the temporary file made", "mkostemp", "", false, not_written, false},
        {"its owner given", "fchown", ".l7_out.txt.*", false, "", true},
        {"its mode given", "fchmod", ".l7_out.txt.*", false, not_written, false},
        {"its write", "write", ".l7_out.txt.*", false, not_written, false},
        {"its flush to the disk", "fsync", ".l7_out.txt.*", false, not_written, false},
        {"its close", "close", ".l7_out.txt.*", false, not_written, false},
        {"the rename over the report", "rename", "", false, not_written, false},
        {"the report emptied in place", "ftruncate", "l7_out.txt", true, not_written, false},
        {"the report flushed in place", "fsync", "l7_out.txt", true,
         "Файл результатов записан не полностью, правка в ", true, true},
        {"the copy read back", "read", "@l7_out.txt", false, unreadable, false},
        {"the copy's kind asked", "fstat", "@l7_out.txt", false, unreadable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d, tmp;
        copy_sample(d);
        if (c.second_link) {
            ASSERT_EQ(run(d.path(), {"sh", "-c", ": >l7_out.txt; ln l7_out.txt other"}).status, 0);
        }
        make_editor(d, "sed -i 's/Создание файла/Создание реестра/' \"$1\"");
        std::vector<std::string> env = {"VISUAL=" + d.file("ed"),
                                        "TMPDIR=" + tmp.path(),
                                        std::string("FAULT_KIND=") + c.kind,
                                        "FAULT_AT=1",
                                        "FAULT_MODE=eio",
                                        "FAULT_LOG=" + d.file("faults")};
        if (*c.file) env.push_back(std::string("FAULT_FILE=") + c.file);
        tmux_pane t;
        // Preloaded into the program alone, not into the shell and the editor around it.
        run_answering_yes(t, d, with_faults(), env);
        EXPECT_NE(t.screen().find("[exit 0]"), std::string::npos) << t.screen();
        ASSERT_NE(d.read("faults").find(std::string("fault ") + c.kind + " eio fails"),
                  std::string::npos)
            << "the call was made to fail: " << d.read("faults");
        const std::string copy = d.read("given");
        ASSERT_FALSE(copy.empty()) << "the editor ran";
        EXPECT_TRUE(d.read("l7_out.txt") == (c.taken ? edited : report)) << "the report afterwards";
        if (c.second_link) {
            EXPECT_TRUE(d.read("other") == d.read("l7_out.txt")) << "one file, two names";
        }
        if (!c.told.empty()) {
            const std::string screen = t.unbroken_screen();
            EXPECT_NE(screen.find(c.told + copy + ": Input/output error"), std::string::npos)
                << screen;
            EXPECT_TRUE(fs::exists(copy)) << "the edit is kept";
            EXPECT_NE(read_file(copy).find("Создание реестра"), std::string::npos);
        } else {
            EXPECT_TRUE(empty_folder(tmp)) << "taken back: the copy goes";
        }
        for (const auto& e : fs::directory_iterator(d.path()))
            EXPECT_EQ(e.path().filename().string().find(".l7_out"), std::string::npos)
                << "no temporary file left: " << e.path();
    }
}

// The private folder cannot be made: one line says so, and the editor gets the report itself.
TEST(ReportInTheEditor, FailedPrivateFolderGivesTheEditorTheReportItself) {
    scratch_dir d, tmp;
    copy_sample(d);
    make_editor(d, ":");
    tmux_pane t;
    run_answering_yes(t, d, with_faults(),
                      {"VISUAL=" + d.file("ed"), "TMPDIR=" + tmp.path(), "FAULT_KIND=mkdtemp",
                       "FAULT_AT=1", "FAULT_MODE=eio"});
    EXPECT_NE(t.screen().find("[exit 0]"), std::string::npos);
    EXPECT_EQ(d.read("given"), "l7_out.txt");
    EXPECT_NE(t.unbroken_screen().find("Копия отчёта для редактора не сделана в " + tmp.path() +
                                       ": Input/output error; редактор получит сам отчёт в CP866"),
              std::string::npos)
        << t.unbroken_screen();
    EXPECT_TRUE(empty_folder(tmp));
}
#endif
