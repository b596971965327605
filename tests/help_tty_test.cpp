// --help and --version in a terminal: the text appears below what was on the screen, which
// stays, and the program ends without waiting for a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

using namespace testing_support;

TEST(HelpInTerminal, ScreenKeptNoKeyWaitedFor) {
    struct help_case {
        std::string program, name, arg;
        std::string shown;  // the start of the row below the earlier text
    };
    const help_case cases[] = {
        {SECTREG_BIN, "sectreg", "--version", "sectreg 1."},
        {ITEMSHOW_BIN, "itemshow", "--version", "itemshow 1."},
        // The help is longer than the screen: its head only, through a pipe.
        {SECTREG_BIN, "sectreg", "--help | head -n 3", "Usage: sectreg [-nodebug]"},
        {ITEMSHOW_BIN, "itemshow", "--help | head -n 3", "Usage: itemshow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.arg);
        scratch_dir d;
        tmux_pane t;
        // The shell shows the status and keeps the pane open, so that the screen stays as the
        // program left it.
        ASSERT_TRUE(t.start(
            "echo EARLIER; " + sh_quote(c.program) + " " + c.arg + "; echo \"[exit $?]\"; sleep 30",
            d.path()));
        ASSERT_TRUE(t.wait_for("[exit ")) << "no key is waited for";
        EXPECT_NE(t.screen().find("[exit 0]"), std::string::npos);
        const auto rows = t.rows();
        EXPECT_EQ(rows[0], "EARLIER") << "the screen is not cleared";
        EXPECT_EQ(rows[1].rfind(c.shown, 0), 0u) << rows[1];
        EXPECT_TRUE(std::filesystem::is_empty(d.path())) << "no file made";
    }
}
