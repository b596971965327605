// Whole runs of the program that holds no register, whose section query keeps more matches
// than its memory for them: the rest go to its temporary file. Nothing of that file is left
// in the temporary folder after a run that ends well, one that stops in the middle of the
// queries, or one where the file cannot be made or written (the preloaded fault library makes
// that call fail); the outputs of those that end well are those of the held register.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "platform/cp866.h"
#include "support/fault_log.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct ended {
    run_result r;
    std::string report, reg;
    std::map<std::string, long> counts;  // the fault library's count of each kind of call
    bool tmp_empty = false;              // nothing in the temporary folder after the run
    bool faulted = false;                // the library made the call of the settings fail
};

// program run on the data files of src, TMPDIR a folder of its own, under the fault library
// with the settings fault ("FAULT_KIND=...", ...; none: it only counts).
ended run_counted(const std::string& program, const scratch_dir& src,
                  const std::vector<std::string>& fault) {
    scratch_dir d, tmp, logs;
    for (const char* f : fixtures::data_files) fs::copy_file(src.file(f), d.file(f));
    std::vector<std::string> env = fault_library_env(logs.file("calls"));
    env.push_back("TMPDIR=" + tmp.path());
    if (fault.empty())
        env.insert(env.end(), {"FAULT_KIND", "FAULT_AT", "FAULT_MODE", "FAULT_FILE"});
    else
        env.insert(env.end(), fault.begin(), fault.end());
    ended e;
    e.r = run(d.path(), {program, "-nodebug"}, "n", env);
    e.report = d.read("l7_out.txt");
    e.reg = d.read("binary.bin");
    const std::string log = logs.read("calls");
    e.counts = logged_counts(log);
    e.faulted = log.starts_with("fault ") || log.find("\nfault ") != std::string::npos;
    e.tmp_empty = fs::is_empty(tmp.path());
    return e;
}

class SpilledMatches : public testing::Test {
protected:
    // Three sections of some 37,000 records each, all of them asked: about 6 MB of room for
    // their matches, past the 4 MB that the program without a held register keeps in memory.
    static void SetUpTestSuite() {
        src_ = new scratch_dir;
        workload::write_files(src_->path(),
                              workload::generate(workload::from_args(
                                  {"shape=many", "crat=55000", "add=55000", "trainer_queries=5",
                                   "section_queries=12", "corrections=5", "seed=51"})));
        held_ = new ended(run_counted(SECTREG_BIN, *src_, {}));
    }
    static void TearDownTestSuite() {
        delete held_;
        delete src_;
    }
    static scratch_dir* src_;
    static ended* held_;
};
scratch_dir* SpilledMatches::src_ = nullptr;
ended* SpilledMatches::held_ = nullptr;

long count_of(const ended& e, const char* kind) {
    const auto it = e.counts.find(kind);
    return it == e.counts.end() ? -1 : it->second;
}

TEST_F(SpilledMatches, RunThatEndsWellLeavesNothing) {
    ASSERT_EQ(held_->r.status, 0);
    EXPECT_EQ(count_of(*held_, "pwrite"), 0) << "the held register needs no file";
    const ended e = run_counted(SECTREG_STREAMING_BIN, *src_, {});
    EXPECT_EQ(e.r.status, 0) << e.r.err;
    EXPECT_TRUE(e.report == held_->report) << "the report differs";
    EXPECT_TRUE(e.reg == held_->reg) << "the register differs";
    EXPECT_EQ(e.r.out, held_->r.out);
    EXPECT_EQ(count_of(e, "mkdtemp"), 1) << "one file for the whole section query";
    EXPECT_GT(count_of(e, "pwrite"), 0) << "no match went to the file";
    EXPECT_GT(count_of(e, "pread"), 0);
    EXPECT_TRUE(e.tmp_empty) << "the temporary file or its folder is left";
}

// The report's disk full in the middle of the section query's rows, its matches in the file
// by then: the stop for the report's write, as without the file, and nothing left.
TEST_F(SpilledMatches, StopInTheMiddleOfTheQueriesLeavesNothing) {
    const std::size_t queries_at =
        held_->report.find(fixtures::crlf("Поиск по названию секции"_cp));
    ASSERT_NE(queries_at, std::string::npos);
    const ended e = run_counted(SECTREG_STREAMING_BIN, *src_,
                                {"FAULT_KIND=write", "FAULT_FILE=l7_out.txt", "FAULT_MODE=full",
                                 "FAULT_AT=" + std::to_string(queries_at + (1u << 20))});
    EXPECT_TRUE(e.faulted);
    EXPECT_EQ(e.r.status, 14);
    EXPECT_NE(e.r.err.find("Ошибка записи файла результатов"_cp), std::string::npos);
    EXPECT_TRUE(held_->report.starts_with(e.report)) << "not the start of the sound report";
    EXPECT_GT(count_of(e, "pwrite"), 0) << "the stop came before the file was written";
    EXPECT_TRUE(e.tmp_empty) << "the temporary file or its folder is left";
}

// The file not made, or a write or a read of it failing: the matches it would hold are read
// from the register again, with the held register's outputs.
TEST_F(SpilledMatches, FileThatFailsGivesTheSameOutputs) {
    struct fault_case {
        const char* name;
        std::vector<std::string> settings;
    };
    const fault_case cases[] = {
        {"no folder for it", {"FAULT_KIND=mkdtemp", "FAULT_AT=1", "FAULT_MODE=eio"}},
        {"a write fails",
         {"FAULT_KIND=pwrite", "FAULT_FILE=@matches", "FAULT_AT=5", "FAULT_MODE=eio"}},
        {"the disk full",
         {"FAULT_KIND=pwrite", "FAULT_FILE=@matches", "FAULT_AT=2", "FAULT_MODE=enospc"}},
        {"a read fails",
         {"FAULT_KIND=pread", "FAULT_FILE=@matches", "FAULT_AT=3", "FAULT_MODE=eio"}},
        {"a write moves half its bytes",
         {"FAULT_KIND=pwrite", "FAULT_FILE=@matches", "FAULT_AT=1", "FAULT_MODE=short"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ended e = run_counted(SECTREG_STREAMING_BIN, *src_, c.settings);
        EXPECT_TRUE(e.faulted) << "the call was never made";
        EXPECT_EQ(e.r.status, 0) << e.r.err;
        EXPECT_TRUE(e.report == held_->report) << "the report differs";
        EXPECT_TRUE(e.reg == held_->reg) << "the register differs";
        EXPECT_EQ(e.r.out, held_->r.out);
        EXPECT_TRUE(e.tmp_empty) << "the temporary file or its folder is left";
    }
}

}  // namespace
