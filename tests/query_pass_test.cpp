// The queries and the corrections on a register that is not held: one pass over the register
// for each batch of requests must give, byte for byte, the report and the register that the
// held register gives, whatever the batches, wherever the section query's matches are kept
// (memory, the temporary file, neither) and whichever call on the temporary file fails. The
// operations run here in-process on generated workloads; the file layer's hook is this test's
// own, so that a call on the temporary file can be made to fail.
#include "sectreg/query_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "platform/files.h"
#include "platform/stdout.h"
#include "sectreg/held_register.h"
#include "sectreg/ops.h"
#include "sectreg/report.h"
#include "sectreg/row_table.h"
#include "support/scratch.h"

using namespace testing_support;

// ---- the file layer's hook: one call on the temporary file, or its folder, made to fail ----

namespace {

struct injected {
    int kind = -1;  // a sectreg_call_kind, -1: none
    int at = 0;     // the number of the call of that kind on the temporary file, from 1
    int seen = 0;
    int temp_fd = -1;                          // the temporary file's descriptor while it is open
    int pwrites = 0, preads = 0, folders = 0;  // calls seen, failed or not
};
injected hook;

// Whether a call is one on the temporary file (or the making of its folder).
bool on_temp(const sectreg_call* c) {
    if (c->kind == sectreg_mkdtemp) return true;
    if (c->kind == sectreg_open)
        return c->dir != AT_FDCWD && c->name && std::string(c->name) == "matches";
    return c->fd >= 0 && c->fd == hook.temp_fd;
}

}  // namespace

extern "C" int sectreg_files_fault(sectreg_call* c) {
    if (!on_temp(c)) return 0;
    if (c->kind == sectreg_pwrite) ++hook.pwrites;
    if (c->kind == sectreg_pread) ++hook.preads;
    if (c->kind == sectreg_mkdtemp) ++hook.folders;
    if (c->kind == sectreg_close) hook.temp_fd = -1;
    if (c->kind != hook.kind || ++hook.seen != hook.at) return 0;
    return EIO;
}

extern "C" void sectreg_files_opened(int fd, int dir, const char* name, int) {
    if (dir != AT_FDCWD && name && std::string(name) == "matches") hook.temp_fd = fd;
}

namespace {

// How the register is read and where the matches go, for one run.
struct setting {
    const char* name;
    std::size_t budget;        // the register budget: 0, the register is never held
    std::size_t match_memory;  // query_pass::budget_matches: as the program has it
    query_pass::batch_limits limits;
};

const query_pass::batch_limits program_limits{};
const query_pass::batch_limits small_batches{3, 2};

struct outcome {
    std::string report, reg, trace;
    // The record buffer as each of the trainer query, the section query and the corrections
    // left it.
    std::string buffer_after[3];
};

std::string buffer() { return std::string(reinterpret_cast<const char*>(&st), sizeof st); }

// The batch's operations in-process, in a folder of their own, on the data files of the
// workload `args`: the creation and the append with their listings, then a piece shorter
// than a record added to the register when `tail` is given, then the queries, the
// corrections and the last listing. The temporary file's folder goes into tmp.
outcome run_batch(const std::vector<std::string>& args, const setting& s, const std::string& tmp,
                  const std::string& tail = "") {
    scratch_dir d;
    workload::write_files(d.path(), workload::generate(workload::from_args(args)));
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(d.path());
    const char* old_tmp = std::getenv("TMPDIR");
    const std::string kept_tmp = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    set_register_budget(s.budget);
    query_pass::set_match_memory(s.match_memory);
    query_pass::set_limits(s.limits);

    outcome o;
    sout::capture(&o.trace);
    if (fout.open("l7_out.txt")) {
        row_table rows;
        crat(1, rows);
        read_fs(rows);
        add_(rows);
        read_fs(rows);
        if (!tail.empty()) write_file("binary.bin", read_file("binary.bin") + tail);
        find01(1);
        o.buffer_after[0] = buffer();
        find02(1, rows);
        o.buffer_after[1] = buffer();
        editor_(1);
        o.buffer_after[2] = buffer();
        read_fs(rows);
        fout.close();
    }
    sout::capture(nullptr);

    set_register_budget(max_register_budget);
    query_pass::set_match_memory(query_pass::budget_matches);
    query_pass::set_limits(program_limits);
    if (old_tmp)
        ::setenv("TMPDIR", kept_tmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    o.report = read_file("l7_out.txt");
    o.reg = read_file("binary.bin");
    std::filesystem::current_path(here);
    return o;
}

bool empty_folder(const std::string& dir) {
    return std::filesystem::is_empty(std::filesystem::path(dir));
}

// Workloads of every shape the operations treat apart, small enough for many runs: repeated
// sections and corrections of the same section, empty names and thresholds for every record,
// names that match nothing, an unreadable threshold and cost, a register with a trailing piece.
struct workload_case {
    const char* name;
    std::vector<std::string> args;
    std::string tail{};
};
const workload_case workloads[] = {
    {"batch",
     {"shape=batch", "crat=700", "add=500", "trainer_queries=60", "section_queries=60",
      "corrections=60", "sections=12", "trainers=80", "seed=21"}},
    {"many",
     {"shape=many", "crat=500", "add=400", "trainer_queries=40", "section_queries=40",
      "corrections=40", "seed=22"}},
    {"empty",
     {"shape=empty", "crat=400", "add=300", "trainer_queries=50", "section_queries=50",
      "corrections=50", "seed=23"}},
    {"corrections",
     {"shape=corrections", "crat=400", "add=300", "trainer_queries=20", "section_queries=30",
      "corrections=80", "seed=24"}},
    {"faulty",
     {"shape=faulty", "crat=400", "add=300", "trainer_queries=40", "section_queries=40",
      "corrections=40", "seed=25"}},
    {"trailing piece",
     {"shape=many", "crat=300", "add=200", "trainer_queries=30", "section_queries=30",
      "corrections=30", "miss=300", "any_section=200", "seed=26"},
     std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9)},
};

const setting held{"held", max_register_budget, query_pass::budget_matches, program_limits};
const setting one_pass_settings[] = {
    {"one pass, matches in memory", 0, query_pass::budget_matches, program_limits},
    {"one pass, every match in the file", 0, 0, program_limits},
    {"one pass, matches partly in memory", 0, 20'000, program_limits},
    {"small batches, matches in memory", 0, query_pass::budget_matches, small_batches},
    {"small batches, every match in the file", 0, 0, small_batches},
    {"one request a batch, every match in the file", 0, 0, {1, 1}},
};

TEST(OnePass, GivesTheHeldRegistersReportAndRegister) {
    scratch_dir tmp;
    for (const auto& w : workloads) {
        SCOPED_TRACE(w.name);
        const outcome expected = run_batch(w.args, held, tmp.path(), w.tail);
        ASSERT_NE(expected.report.find("Поиск по названию секции"_cp), std::string::npos);
        for (const setting& s : one_pass_settings) {
            SCOPED_TRACE(s.name);
            const std::uint64_t spilled = query_pass::spilled_bytes();
            const outcome o = run_batch(w.args, s, tmp.path(), w.tail);
            EXPECT_TRUE(o.report == expected.report) << "the report differs";
            EXPECT_TRUE(o.reg == expected.reg) << "the register differs";
            EXPECT_TRUE(o.trace == expected.trace) << "the trace differs";
            for (int op = 0; op < 3; ++op)
                EXPECT_EQ(o.buffer_after[op], expected.buffer_after[op])
                    << "after operation " << op;
            // Where no match may stay in memory the file holds them all.
            if (s.match_memory == 0) {
                EXPECT_GT(query_pass::spilled_bytes(), spilled);
            } else if (s.match_memory == query_pass::budget_matches) {
                EXPECT_EQ(query_pass::spilled_bytes(), spilled);
            }
            EXPECT_TRUE(empty_folder(tmp.path())) << "the temporary file's folder is left";
        }
    }
}

// The threshold 0 takes every record of its section; a threshold never met takes none and
// says so; an empty section with a threshold takes every record; the first query of a batch
// may be any of them.
TEST(OnePass, ThresholdsAndEmptyNamesAsHeld) {
    scratch_dir tmp;
    const std::vector<std::string> args = {"shape=empty",
                                           "crat=200",
                                           "add=100",
                                           "trainer_queries=10",
                                           "section_queries=120",
                                           "corrections=10",
                                           "threshold_span=2000",
                                           "any_section=300",
                                           "seed=27"};
    const outcome expected = run_batch(args, held, tmp.path());
    ASSERT_NE(expected.report.find("[Ничего не найдено!]"_cp), std::string::npos);
    ASSERT_NE(expected.report.find("[Отсутствуют данные для поиска!]"_cp), std::string::npos);
    ASSERT_NE(expected.report.find("Ищем в секции - \"\" тренировки стоимостью >= $1"_cp),
              std::string::npos);
    for (const query_pass::batch_limits l :
         {program_limits, small_batches, query_pass::batch_limits{2, 1}, {7, 3}}) {
        SCOPED_TRACE(std::to_string(l.requests) + " requests, " + std::to_string(l.sections) +
                     " sections a batch");
        const outcome o = run_batch(args, {"", 0, 0, l}, tmp.path());
        EXPECT_TRUE(o.report == expected.report);
        EXPECT_TRUE(o.reg == expected.reg);
    }
}

// The run of `args` as `how` says with the call `at` of kind `kind` on the temporary file made
// to fail: the outputs of the held register (expected), the call made, nothing left in tmp.
void expect_held_outputs_despite(int kind, int at, const std::vector<std::string>& args,
                                 const setting& how, const outcome& expected,
                                 const std::string& tmp) {
    hook = {};
    hook.kind = kind;
    hook.at = at;
    const outcome o = run_batch(args, how, tmp);
    const int made = hook.seen;
    hook = {};
    EXPECT_GE(made, at) << "the call to fail was never made";
    EXPECT_TRUE(o.report == expected.report) << "the report differs";
    EXPECT_TRUE(o.reg == expected.reg) << "the register differs";
    EXPECT_TRUE(empty_folder(tmp)) << "the temporary file's folder is left";
}

// A call on the temporary file that fails, at its making or later: the matches not kept are
// read from the register again, and the outputs are those of the held register.
TEST(OnePass, TemporaryFileThatFailsFallsBackToTheRegister) {
    scratch_dir tmp;
    // Most thresholds 0: a record read back wrong cannot hide behind its cost.
    const std::vector<std::string> args = {
        "shape=batch",    "crat=700",    "add=500",     "trainer_queries=20", "section_queries=60",
        "corrections=20", "sections=12", "trainers=80", "zero_threshold=700", "seed=29"};
    const outcome expected = run_batch(args, held, tmp.path());
    const setting in_file{"", 0, 0, small_batches};
    const setting partly{"", 0, 20'000, program_limits};
    struct fault_case {
        const char* name;
        int kind, at;
        const setting& how;
    };
    const fault_case cases[] = {
        {"its folder not made", sectreg_mkdtemp, 1, in_file},
        {"it cannot be opened", sectreg_open, 1, in_file},
        {"its first write", sectreg_pwrite, 1, in_file},
        {"a later write", sectreg_pwrite, 20, in_file},
        {"a write past the matches in memory", sectreg_pwrite, 3, partly},
        {"its first read back", sectreg_pread, 1, in_file},
        {"a later read back", sectreg_pread, 25, in_file},
        {"a read back past the matches in memory", sectreg_pread, 2, partly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_held_outputs_despite(c.kind, c.at, args, c.how, expected, tmp.path());
    }
}

// A read back that fails within a section's segment, after some of its records have been
// written into the report: the rest are read from the register from that segment on, those
// already written left out. Sections of some 3,000 matches have segments read in pieces.
TEST(OnePass, ReadBackThatFailsWithinASegmentGoesOnFromTheRegister) {
    scratch_dir tmp;
    const std::vector<std::string> args = {
        "shape=many",        "crat=6000",     "add=4000",         "trainer_queries=3",
        "section_queries=8", "corrections=3", "zero_threshold=0", "seed=28"};
    const outcome expected = run_batch(args, held, tmp.path());
    for (const int at : {2, 5, 6, 7, 11, 13}) {
        SCOPED_TRACE("read back " + std::to_string(at));
        expect_held_outputs_despite(sectreg_pread, at, args, {"", 0, 0, program_limits}, expected,
                                    tmp.path());
    }
}

// The file's folder is made once for a whole section query, not again at each batch, and no
// file at all where the matches fit in memory.
TEST(OnePass, OneTemporaryFileForAllBatches) {
    scratch_dir tmp;
    const workload_case& w = workloads[1];
    hook = {};
    run_batch(w.args, {"", 0, 0, small_batches}, tmp.path());
    EXPECT_EQ(hook.folders, 1);
    EXPECT_GT(hook.pwrites, 1);
    EXPECT_GT(hook.preads, 1);
    hook = {};
    run_batch(w.args, {"", 0, query_pass::budget_matches, small_batches}, tmp.path());
    EXPECT_EQ(hook.folders, 0);
    EXPECT_EQ(hook.pwrites, 0);
}

}  // namespace
