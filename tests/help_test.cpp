// The help of the register program against the table of stops.
#include "sectreg/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sectreg/stops.h"

namespace {

TEST(Help, ListsTheStatusOfEveryStop) {
    const std::string help = help_text;
    for (int r = 0; r <= static_cast<int>(stop_reason::output_is_file); ++r) {
        char line[16];
        std::snprintf(line, sizeof line, "\n%4d  ", exit_status(static_cast<stop_reason>(r)));
        EXPECT_NE(help.find(line), std::string::npos) << "status of stop " << r;
    }
    EXPECT_NE(help.find("\n   0  "), std::string::npos);
}

}  // namespace
