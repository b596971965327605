// The item display program run detached from any terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"
#include "support/scratch.h"

namespace {

using namespace testing_support;

const std::string itemshow = ITEMSHOW_BIN;
const std::string item_bytes =
    "\r\n\x97\xA5\xAC\xAE\xA4\xA0\xAD\x20\x31\x35\x38\x34\x39\x35\x35\x20\x39\x35\x33";

TEST(ItemshowDetached, KeyFromInputAndExactBytes) {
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
