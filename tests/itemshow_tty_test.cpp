// The item display program in a terminal (tmux).
#include <gtest/gtest.h>

#include <string>

#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {

using namespace testing_support;

const std::string itemshow = ITEMSHOW_BIN;
using fixtures::item_bytes;

TEST(ItemshowInTerminal, ItemOnSecondRowCursorAfterPriceAnyKeyEnds) {
    scratch_dir dir;
    tmux_pane t;
    ASSERT_TRUE(t.start(sh_quote(itemshow), dir.path()));
    ASSERT_TRUE(t.wait_for("953"));
    const auto rows = t.rows();
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "Чемодан 1584955 953");
    for (int r = 2; r < 25; ++r) EXPECT_EQ(rows[r], "") << r;
    EXPECT_EQ(t.cursor(), std::make_pair(19, 1));
    ASSERT_TRUE(t.alive());
    t.send_key("C-c");  // an ordinary key here
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 0);
}

// Keys that a terminal in its normal mode keeps for itself (signals, flow control, literal
// next, end of input, suspend) are ordinary keys while the program waits.
TEST(ItemshowInTerminal, ControlKeysAreOrdinaryKeys) {
    for (const char* key : {"C-s", "C-q", "C-z", "C-\\\\", "C-v", "C-d", "C-o"}) {
        scratch_dir dir;
        tmux_pane t;
        ASSERT_TRUE(t.start(sh_quote(itemshow), dir.path()));
        ASSERT_TRUE(t.wait_for("953"));
        t.send_key(key);
        ASSERT_TRUE(t.wait_dead()) << key << " must end the wait";
        EXPECT_EQ(t.status(), 0) << key;
    }
}

TEST(ItemshowInTerminal, RestOfACursorKeyDoesNotReachTheShell) {
    scratch_dir dir;
    tmux_pane t;
    const std::string cmd =
        sh_quote(itemshow) + "; echo DONE; IFS= read -r rest; printf 'rest=[%s]' \"$rest\" >rest";
    ASSERT_TRUE(t.start(cmd, dir.path()));
    ASSERT_TRUE(t.wait_for("953"));
    t.send_key("Up");
    ASSERT_TRUE(t.wait_for("DONE"));
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(dir.read("rest"), "rest=[]");
}

TEST(ItemshowInTerminal, RedirectedOutputLeavesAClearedScreenAndTheFileHoldsTheLine) {
    scratch_dir dir;
    tmux_pane t;
    ASSERT_TRUE(t.start("echo junk; sleep 0.5; " + sh_quote(itemshow) + " >out.bin", dir.path()));
    ASSERT_TRUE(t.wait_for("junk"));
    // The screen is cleared and the program waits for its key.
    ASSERT_TRUE(t.wait_gone("junk"));
    for (const auto& r : t.rows()) EXPECT_EQ(r, "");
    EXPECT_TRUE(t.alive());
    EXPECT_EQ(dir.read("out.bin"), "") << "written at the end, after the key";
    t.send_text("k");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(dir.read("out.bin"), item_bytes);
}

}  // namespace
