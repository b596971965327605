// The manual pages as groff renders them for a terminal, in the C locale (plain ASCII) and
// in UTF-8, with every warning turned on: no warning, and the item's name in both.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"
#include "support/scratch.h"

namespace {

using namespace testing_support;

bool groff_found() { return run("/", {"/bin/sh", "-c", "command -v groff"}).status == 0; }

// The page as text: no bold or underline codes, so that words can be looked for.
run_result render(const std::string& page, const std::string& device) {
    return run("/", {"groff", "-man", "-T" + device, "-ww", "-P-cbou", MAN_DIR "/" + page}, "",
               {"LC_ALL=C"});
}

TEST(ManualPages, RenderWithoutWarningsInTheCLocaleAndInUtf8) {
    if (!groff_found()) GTEST_SKIP() << "groff not found";
    for (const char* page : {"sectreg.1", "itemshow.1"})
        for (const char* device : {"ascii", "utf8"}) {
            const run_result r = render(page, device);
            EXPECT_EQ(r.status, 0) << page << " " << device;
            EXPECT_EQ(r.err, "") << page << " " << device;
            EXPECT_NE(r.out.find("NAME"), std::string::npos) << page << " " << device;
        }
}

TEST(ManualPages, ItemNameShowsInCyrillicOrElseInLatinLetters) {
    if (!groff_found()) GTEST_SKIP() << "groff not found";
    struct name_case {
        const char* device;
        std::string shown;
    };
    for (const auto& [device, shown] :
         {name_case{"utf8", "\u201c\u0427\u0435\u043c\u043e\u0434\u0430\u043d\u201d"},
          name_case{"ascii", "\"Chemodan\""}}) {
        const run_result r = render("itemshow.1", device);
        EXPECT_NE(r.out.find("suitcase"), std::string::npos) << device;
        EXPECT_NE(r.out.find(shown), std::string::npos) << device << "\n" << r.out;
    }
}

}  // namespace
