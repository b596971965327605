// The item display program run detached from any terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace {

using namespace testing_support;

// Runs the program once with empty input and once with a key waiting, and expects identical output
// both times.
const std::string itemshow = ITEMSHOW_BIN;
using fixtures::item_bytes;

TEST(ItemshowDetached, KeyFromInputAndExactBytes) {
    // With the empty string the input ends at once, so no key ever arrives.
    for (const std::string in : {"", "k"}) {
        scratch_dir dir;
        const auto r = run(dir.path(), {itemshow}, in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, item_bytes);
        EXPECT_EQ(r.out.size(), 21u);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
