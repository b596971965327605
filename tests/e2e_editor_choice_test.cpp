// Which editor opens the report after "y": $VISUAL, $EDITOR, then editor and vi from the PATH,
// the first that can be started; and the console line when none can.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "support/driver.h"
#include "support/run.h"
#include "support/scratch.h"

namespace {

using namespace testing_support;

const std::string sectreg = SECTREG_BIN;

TEST(EditorChoice, FirstThatStartsOrOneLineSayingWhichWereTried) {
    struct choice {
        const char* name;
        std::vector<std::string> env;      // besides PATH, the bin folder alone
        std::vector<const char*> on_path;  // editors placed in the bin folder
        std::string started;               // what the log holds, "" for none
        std::string told = "";             // the console line's tried list, "" for none
    };
    // The settings are completed with the bin folder's path below ("@" stands for it).
    const choice choices[] = {
        {"VISUAL first", {"VISUAL=@/vis", "EDITOR=@/ed"}, {"editor", "vi"}, "vis [l7_out.txt]\n"},
        {"VISUAL with arguments",
         {"VISUAL=@/vis -w 'a b'", "EDITOR"},
         {},
         "vis [-w][a b][l7_out.txt]\n"},
        // Shell syntax of its own: run by the shell as written.
        {"VISUAL a list", {"VISUAL=cd . && @/vis", "EDITOR"}, {}, "vis [l7_out.txt]\n"},
        {"VISUAL with an assignment", {"VISUAL=X=1 @/vis", "EDITOR"}, {}, "vis [l7_out.txt]\n"},
        {"only EDITOR", {"VISUAL", "EDITOR=@/ed"}, {"editor", "vi"}, "ed [l7_out.txt]\n"},
        {"VISUAL empty", {"VISUAL=", "EDITOR=@/ed"}, {"vi"}, "ed [l7_out.txt]\n"},
        {"VISUAL not found", {"VISUAL=@/missing", "EDITOR=@/ed"}, {"vi"}, "ed [l7_out.txt]\n"},
        {"editor on the PATH", {"VISUAL", "EDITOR"}, {"editor", "vi"}, "editor [l7_out.txt]\n"},
        {"only vi", {"VISUAL", "EDITOR"}, {"vi"}, "vi [l7_out.txt]\n"},
        {"editor not runnable", {"VISUAL", "EDITOR"}, {"editor-644", "vi"}, "vi [l7_out.txt]\n"},
        {"none at all", {"VISUAL=@/missing", "EDITOR"}, {}, "", "VISUAL=@/missing, editor, vi"},
        {"nothing set, nothing there", {"VISUAL", "EDITOR"}, {}, "", "editor, vi"},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        empty_run_dir dir;
        scratch_dir bin;
        const auto completed = [&](std::string s) {
            for (std::size_t at; (at = s.find('@')) != std::string::npos;)
                s.replace(at, 1, bin.path());
            return s;
        };
        const std::string log = dir.file("log");
        const auto make = [&](const std::string& name, mode_t mode) {
            bin.write(
                name,
                "#!/bin/sh\n{ printf %s " + name +
                    "; printf ' '; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >>" +
                    sh_quote(log) + "\n");
            ::chmod(bin.file(name).c_str(), mode);
        };
        make("vis", 0755);
        make("ed", 0755);
        for (const std::string p : c.on_path) {
            if (p == "editor-644")
                make("editor", 0644);
            else
                make(p, 0755);
        }
        std::vector<std::string> env{"PATH=" + bin.path()};
        for (const auto& e : c.env) env.push_back(completed(e));
        const auto r = run(dir.path(), {sectreg}, "y", env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("log"), c.started);
        const std::string line =
            "Редактор не запущен (пробовались "_cp + completed(c.told) +
            "); задайте его в переменной VISUAL, например VISUAL=nano. Отчёт в l7_out.txt"_cp;
        if (c.told.empty())
            EXPECT_EQ(r.err.find("Редактор не запущен"_cp), std::string::npos) << r.err;
        else
            EXPECT_NE(unbroken(r.err).find(line), std::string::npos) << r.err;
        EXPECT_LT(widest_row(r.err), 80u) << "fits an 80-column screen:\n" << r.err;
    }
}

}  // namespace
