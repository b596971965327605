// The item output of the item display program.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "itemshow/shop.h"

namespace {

TEST(ItemOutput, LineBreakNameCodePriceNothingAfter) {
    struct item_case {
        shop item;
        std::string line;
    };
    // Zeroed first, so the 49 letters written below, a to z and then a to w, are followed by a
    // NUL.
    shop long_name{};
    for (int i = 0; i < 49; ++i) long_name.name[i] = static_cast<char>('a' + i % 26);
    long_name.code = 1;
    long_name.price = 2;
    const std::string long_text(long_name.name);
    // An empty name still leaves its space before the code; the lowest int is spelt as a
    // difference because 2147483648 does not fit an int.
    const item_case cases[] = {
        {{"X", -5, 0}, "\nX -5 0"},
        {{"", 7, -2147483647 - 1}, "\n 7 -2147483648"},
        {long_name, "\n" + long_text + " 1 2"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << c.item << '|';  // the stream comes back for further output
        EXPECT_EQ(out.str(), c.line + "|");
    }
    EXPECT_EQ(long_text.size(), 49u);
}

}  // namespace
