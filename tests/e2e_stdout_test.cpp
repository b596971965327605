// The standard output and the standard error of a run in one regular file (`>f 2>&1`): the
// console's text lands exactly where it does in a pipe, between the buffers written out before
// it and the rest, wherever the run shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};

// The sample's data files, crat.dat repeated so that many buffers go out before any stop.
void copy_sample(const scratch_dir& d, int crat_copies) {
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
    d.write("crat.dat", fixtures::repeat(read_file(examples / "crat.dat"), crat_copies));
}

struct run_case {
    const char* name;
    int crat_copies;
    void (*change)(const scratch_dir&);  // what is taken from the sample
};

const run_case cases[] = {
    {"the sample, find01.dat missing", 1,
     [](const scratch_dir& d) { fs::remove(d.file("find01.dat")); }},
    {"a long listing, find01.dat missing", 40,
     [](const scratch_dir& d) { fs::remove(d.file("find01.dat")); }},
    {"a long listing, doedit.dat missing", 40,
     [](const scratch_dir& d) { fs::remove(d.file("doedit.dat")); }},
    {"a long listing to the end", 40, [](const scratch_dir&) {}},
    {"the report cannot be opened", 1,
     [](const scratch_dir& d) { fs::create_directory(d.file("l7_out.txt")); }},
};

// The lines an argument puts out at the start, each flushed on its own.
std::string head_of(const std::string& arg) {
    if (arg.empty()) return "";
    return "PARAM = " + arg + "  \r\nDEBUG = " + (arg == "-nodebug" ? "0" : "1") + "\r\n";
}

TEST(JoinedOutput, ConsoleTextLandsWhereItDoesInAPipe) {
    for (const auto& c : cases) {
        for (const std::string arg : {"", "-nodebug"}) {
            SCOPED_TRACE(std::string(c.name) + " [" + arg + "]");
            std::vector<std::string> argv{SECTREG_BIN};
            if (!arg.empty()) argv.push_back(arg);
            const auto in = [&](streams where) {
                scratch_dir d;
                copy_sample(d, c.crat_copies);
                c.change(d);
                return run(d.path(), argv, "n", {}, env_base::inherited, where);
            };
            const run_result apart = in(streams::separate);
            const run_result file = in(streams::joined_file);
            const run_result pipe = in(streams::joined_pipe);
            ASSERT_FALSE(apart.err.empty());
            EXPECT_EQ(file.status, apart.status);
            EXPECT_EQ(pipe.status, apart.status);
            EXPECT_EQ(file.out, pipe.out);

            // The console's text comes in one piece: the standard output written out before
            // it is the argument's flushed lines and whole 512-byte buffers.
            const std::string& out = apart.out;
            const std::string& err = apart.err;
            ASSERT_EQ(file.out.size(), out.size() + err.size());
            std::size_t k = 0;
            while (k <= out.size() &&
                   !(file.out.compare(0, k, out, 0, k) == 0 &&
                     file.out.compare(k, err.size(), err) == 0 &&
                     file.out.compare(k + err.size(), std::string::npos, out, k) == 0))
                ++k;
            ASSERT_LE(k, out.size()) << "the console's text is not one piece";
            const std::string head = out.compare(0, head_of(arg).size(), head_of(arg)) == 0
                                         ? head_of(arg)
                                         : std::string();
            ASSERT_GE(k, head.size());
            EXPECT_EQ((k - head.size()) % 512, 0U) << "at " << k;
            if (c.crat_copies > 1) {
                EXPECT_GE(k, 4096U) << "buffers went out before it";
            }
        }
    }
}

}  // namespace
