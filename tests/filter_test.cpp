#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "sectreg/filter.h"

// Placeholder: the filter's table of cases is still to come.
TEST(Filter, TrimsBothEnds) {
    char a[] = "  x ";
    filter_(a, 0);
    EXPECT_STREQ(a, "x");
}
