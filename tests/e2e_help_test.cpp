// --help and --version of both programs: the text on the standard output, status 0, and the
// folder they run in left as it was. Any other command line still does the program's work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/cp866.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Runs both programs in a scratch folder that already holds the sample data, an old report and an
// old register. One test passes a lone help or version request and compares a snapshot of the
// folder from before the run with one from after it. The other passes near misses of those
// arguments and checks that the normal work happens. The expected version comes from the build
// script, so a version bump needs no change here.
const fs::path examples{EXAMPLES_DIR};

// The version the build gives the project: "VERSION x.y.z" in its project() call.
std::string project_version() {
    // The build script is looked for in the folder that contains the examples folder.
    const std::string lists = read_file(examples.parent_path() / "CMakeLists.txt");
    const auto call = lists.find("project(");
    const auto end = lists.find(')', call);
    const auto at = lists.find("VERSION ", call);
    // A search that starts from npos finds nothing, so one check can follow all three finds. A
    // VERSION that comes after the closing bracket belongs to some other call and is refused.
    if (call == std::string::npos || at == std::string::npos || at > end) return "(none)";
    const auto from = at + 8;
    // The 8 skips the length of "VERSION ", and the number runs to the first character that is no
    // digit or dot: "VERSION 1.2.3)" gives "1.2.3".
    return lists.substr(from, lists.find_first_not_of("0123456789.", from) - from);
}

// Every entry of a folder with its bytes and its modification time.
std::map<std::string, std::string> snapshot(const scratch_dir& d) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(d.path())) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // The time goes in down to the nanosecond, so a file rewritten with the very same bytes
        // still makes the snapshots differ.
        files[e.path().filename().string()] = std::to_string(st.st_mtim.tv_sec) + "." +
                                              std::to_string(st.st_mtim.tv_nsec) + ":" +
                                              read_file(e.path());
    }
    return files;
}

// The sample data with a report and a register of an earlier run.
struct used_folder : scratch_dir {
    used_folder() {
        for (const auto& e : fs::directory_iterator(examples))
            if (e.path().extension() == ".dat") fs::copy_file(e.path(), file(e.path().filename()));
        // The second test looks for this exact text to tell whether the report was replaced.
        write("l7_out.txt", "old report\r\n");
        write("binary.bin", std::string(30, '\x01'));
    }
};

TEST(HelpAndVersion, TextOnStandardOutputStatusZeroFolderUntouched) {
    struct info_case {
        std::string program, name, arg;
        std::vector<std::string> must_hold;
    };
    const std::string version = project_version();
    // Without this stop the version cases would be compared with the placeholder.
    ASSERT_NE(version, "(none)");
    const info_case cases[] = {
        {SECTREG_BIN,
         "sectreg",
         "--help",
         {"Usage: sectreg [-nodebug]\n", "-nodebug", "crat.dat", "add.dat", "find01.dat",
          "find02.dat", "doedit.dat", "binary.bin", "l7_out.txt", "\n   0  ", "\n  17  ", "VISUAL",
          "EDITOR", "NO_COLOR", "TERM", "LANG"}},
        {SECTREG_BIN, "sectreg", "--version", {}},
        {ITEMSHOW_BIN, "itemshow", "--help", {"Usage: itemshow\n", "Exit status: 0."}},
        {ITEMSHOW_BIN, "itemshow", "--version", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.arg);
        used_folder d;
        const auto before = snapshot(d);
        const auto r = run(d.path(), {c.program, c.arg}, "", {"VISUAL=false", "EDITOR=false"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << "nothing on the console";
        EXPECT_EQ(snapshot(d), before);
        if (c.arg == "--version") {
            EXPECT_EQ(r.out, c.name + " " + version + "\n");
            continue;
        }
        for (const auto& s : c.must_hold) EXPECT_NE(r.out.find(s), std::string::npos) << s;
        // Taken as unsigned, a stray byte such as 0xE0 is printed as 224 in the message, not as a
        // negative number.
        for (const unsigned char ch : r.out)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "plain text: " << int{ch};
        std::size_t start = 0, width = 0;
        // Measures the longest line without its newline: "ab\ncde\n" gives 2, then 3. Text after
        // the last newline is not measured, which is why the output must also end with one.
        for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
            width = std::max(width, nl - start);
        EXPECT_LT(width, 80u) << "fits an 80-column terminal";
        EXPECT_TRUE(r.out.ends_with("\n"));
    }
}

// Only the one argument alone asks: with anything else the program runs as before.
TEST(HelpAndVersion, OtherCommandLinesDoTheWork) {
    // Each byte has its own escape, because a hex escape swallows any hex digits that follow it.
    const std::string item =
        "\r\n\x97\xA5\xAC\xAE\xA4\xA0\xAD\x20\x31\x35\x38\x34\x39\x35\x35\x20\x39\x35\x33";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help", "--version"},
                                                 {"--version", "-nodebug"},
                                                 {"-help"},
                                                 {"--HELP"},
                                                 {"-V"}}) {
        SCOPED_TRACE(args[0]);
        used_folder d;
        std::vector<std::string> argv{SECTREG_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = run(d.path(), argv, "n");
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Only the first argument is echoed, even when two are given.
        EXPECT_EQ(r.out.rfind("PARAM = " + args[0] + "  \r\nDEBUG = 1\r\n", 0), 0u) << r.out;
        EXPECT_NE(d.read("l7_out.txt"), "old report\r\n") << "the report is written anew";

        // The item program gets the same arguments in the same folder, and its output must not
        // depend on them.
        argv[0] = ITEMSHOW_BIN;
        const auto item_run = run(d.path(), argv, "k");
        EXPECT_EQ(item_run.status, 0);
        EXPECT_EQ(item_run.out, item);
    }
}

}  // namespace
