// The sample run with one system call on the program's files made to fail, for every call of
// every kind in turn: no failure may pass for success, and nothing may be lost or garbled.
// The calls are made to fail by the preloaded library of tests/faults/, which also counts
// them and says which file a failed call was on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/workload.h"
#include "platform/cp866.h"
#include "sectreg/stream.h"
#include "support/fault_log.h"
#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};
using fixtures::closing;
const std::string box_top = "╔═"_cp;
const std::string box_bottom = "═╝"_cp;

// The box of every stop, by exit status.
const std::map<int, std::string> stop_boxes = {
    {1, "Ошибка открытия бинарного файла для чтения в поиске 2"_cp},
    {2, "Ошибка при открытии файла результатов"_cp},
    {3, "Ошибка открытия файла данных для дополнения"_cp},
    {4, "Ошибка открытия бинарного файла для дополнения"_cp},
    {5, "Ошибка открытия файла данных для коррекции"_cp},
    {6, "Ошибка открытия файла для его коррекции"_cp},
    {7, "Ошибка при открытии файла данных"_cp},
    {8, "Ошибка открытия бинарного файла дял его создания"_cp},
    {9, "Ошибка открытия бинарного файла для чтения"_cp},
    {10, "Ошибка открытия файла данных для поиска 01"_cp},
    {11, "Ошибка открытия бинарного файла для поиска 01"_cp},
    {12, "Ошибка открытия файла данных для поиск 2"_cp},
    {13, "Ошибка записи бинарного файла"_cp},
    {14, "Ошибка записи файла результатов"_cp},
    {15, "Ошибка чтения файла данных"_cp},
    {16, "Ошибка чтения бинарного файла"_cp},
    {17, "Папка занята другим запуском программы"_cp},
};

// The files the sample run opens, in order, with the status of the stop when that open fails.
struct open_step {
    const char* file;
    int status;
};
const std::vector<open_step> sample_opens = {
    {"sectreg.lock", 0},                      // the folder's lock file: without it the run goes on
    {"l7_out.txt", 2},                        // the report
    {"crat.dat", 7},     {"binary.bin", 8},   // creation
    {"binary.bin", 9},                        // listing
    {"add.dat", 3},      {"binary.bin", 4},   // append
    {"binary.bin", 9},                        // listing
    {"find01.dat", 10},  {"binary.bin", 11},  // trainer query
    {"find02.dat", 12},  {"binary.bin", 1},  {"binary.bin", 1}, {"binary.bin", 1},
    {"binary.bin", 1},  // section queries
    {"doedit.dat", 5},   {"binary.bin", 6},  {"binary.bin", 6}, {"binary.bin", 6},  // corrections
    {"binary.bin", 9},                                                              // listing
};

// A run of the sample: its arguments, text added after the last record of "crat.dat", and
// the files it opens. Or a run of generated data files instead of the sample's.
struct sample {
    std::vector<std::string> args;
    std::string crat_tail{};
    std::vector<open_step> opens = sample_opens;
    std::optional<workload::files> generated{};
};

// Blank lines after the last record of "crat.dat": the creation reads the rest of the file
// again, on a stream of its own, to tell them from a broken record.
sample with_blank_tail(std::vector<std::string> args) {
    sample s{std::move(args), "\r\n  \r\n"};
    s.opens.insert(s.opens.begin() + 4, {"crat.dat", 7});
    return s;
}

std::string described(const sample& s) {
    std::string d = s.args.empty() ? "no argument" : "argument " + s.args[0];
    return s.crat_tail.empty() ? d : d + ", blank lines after the last record of crat.dat";
}

const char* const register_file = "binary.bin";
constexpr std::size_t record_size = 30;
const char* const report_file = "l7_out.txt";

// A call the library made fail.
struct fault {
    std::string kind, mode;
    std::string effect;    // fails, hidden (the program was not told) or harmless
    bool written = false;  // the descriptor had been written to before the call
    std::string access;    // r, w or rw, as the file was opened
    std::string file;
};

// What the library logged in one run.
struct call_log {
    std::map<std::string, long> counts;  // by kind; empty if the run did not end normally
    std::vector<std::string> opens;      // files opened, in order
    std::optional<fault> failed;
};

call_log parse_log(const std::string& text) {
    call_log log;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        if (tag == "count") {
            std::string kind;
            long n = 0;
            l >> kind >> n;
            log.counts[kind] = n;
        } else if (tag == "open") {
            l >> std::ws;
            std::getline(l, log.opens.emplace_back());
        } else if (tag == "fault") {
            fault f;
            int written = 0;
            l >> f.kind >> f.mode >> f.effect >> written >> f.access >> std::ws;
            f.written = written != 0;
            std::getline(l, f.file);
            log.failed = f;
        }
    }
    return log;
}

struct outcome {
    long at = 0;  // the number of the call made to fail among those of its kind
    run_result r;
    std::string report, reg;
    call_log log;
};

// The sample data files in a scratch folder, the program run there under the library with
// the given settings (and without the missing file, if one is named); standard input empty,
// no terminal.
outcome run_sample(const sample& s, const std::string& kind = "", long at = 0,
                   const std::string& mode = "", const std::string& missing = "") {
    scratch_dir d, logs;
    if (s.generated) {
        workload::write_files(d.path(), *s.generated);
        if (!missing.empty()) fs::remove(d.file(missing));
    } else {
        for (const char* f : fixtures::data_files)
            if (f != missing) fs::copy_file(examples / f, d.file(f));
    }
    if (!s.crat_tail.empty()) d.write("crat.dat", d.read("crat.dat") + s.crat_tail);
    std::vector<std::string> env = fault_library_env(logs.file("calls"));
    if (kind.empty()) {
        env.insert(env.end(), {"FAULT_KIND", "FAULT_AT", "FAULT_MODE", "FAULT_FILE"});
    } else {
        env.insert(env.end(),
                   {"FAULT_KIND=" + kind, "FAULT_AT=" + std::to_string(at), "FAULT_MODE=" + mode});
    }
    std::vector<std::string> argv = {SECTREG_BIN};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    outcome o;
    o.at = at;
    o.r = run(d.path(), argv, "", env);
    o.report = d.read(report_file);
    o.reg = d.read(register_file);
    o.log = parse_log(logs.read("calls"));
    return o;
}

// The stop a fault must end the run with: 0 when the run must complete, nothing when either
// way is sound (a failed repositioning the program can recover from, a failed close of a
// file that was only read).
std::optional<int> required_status(const fault& f, int open_status) {
    if (f.effect == "harmless") return 0;
    const bool is_register = f.file == register_file;
    const bool is_report = f.file == report_file;
    if (f.kind == "open") return open_status;
    if (f.kind == "read") return is_register ? 16 : 15;
    if (f.kind == "write" || (f.kind == "close" && f.written)) {
        if (is_register) return 13;
        if (is_report) return 14;
    }
    // The correction cannot know where it would write: nothing is written, the run stops.
    if (f.kind == "lseek" && is_register && f.access != "r") return 13;
    if (f.kind == "stdout") return 0;  // a failed write to standard output is passed over
    return std::nullopt;
}

std::string shown(const std::string& s) { return s.substr(0, 600); }

// What a run with a fault is held against: the fault-free run of the same arguments, and the
// register as it stands before the corrections.
struct baseline {
    const sample& s;
    outcome clean;
    std::string before_edit;
    // The registers after some of the corrections only, where one section is corrected twice.
    std::vector<std::string> between{};
};

// Whether every record of a register left by a stop, whole or cut short, is the one of the
// fault-free run or the one before the corrections, at its own place: nothing was written
// at a wrong place, and no record is a mixture.
bool register_sound(const std::string& reg, const baseline& b) {
    const std::string& done = b.clean.reg;
    if (reg.size() > done.size()) return false;
    for (std::size_t at = 0; at < reg.size(); at += record_size) {
        const std::string r = reg.substr(at, record_size);
        const bool as_done = done.compare(at, r.size(), r) == 0;
        const auto as_in = [&](const std::string& other) {
            return at < other.size() && other.compare(at, r.size(), r) == 0;
        };
        if (!as_done && !as_in(b.before_edit) && std::ranges::none_of(b.between, as_in))
            return false;
    }
    return true;
}

// The rule every run must keep: each violation as one line; none when the run is sound.
std::vector<std::string> violations(const baseline& b, const outcome& o) {
    const outcome& clean = b.clean;
    std::vector<std::string> v;
    if (!o.log.failed) {
        v.push_back("no call was made to fail");
        return v;
    }
    const fault& f = *o.log.failed;
    const int status = o.r.status;
    const bool box =
        o.r.err.find(box_top) != std::string::npos && o.r.err.find(box_bottom) != std::string::npos;
    const bool closed = o.r.err.find(closing) != std::string::npos;

    if (status == 0) {
        if (!closed) v.push_back("status 0 without the closing message");
        if (o.report != clean.report) v.push_back("status 0, but the report differs");
        if (o.reg != clean.reg) v.push_back("status 0, but the register differs");
        const bool stdout_lost = f.kind == "stdout" && f.effect != "harmless";
        if (!stdout_lost && o.r.out != clean.r.out)
            v.push_back("status 0, but standard output differs");
    } else {
        if (!stop_boxes.contains(status))
            v.push_back("ended with status " + std::to_string(status) + ", not by a stop");
        if (!box) v.push_back("status " + std::to_string(status) + " without a box");
        if (closed) v.push_back("status " + std::to_string(status) + " with the closing message");
        if (!clean.report.starts_with(o.report))
            v.push_back("the report is not the start of the fault-free one");
        if (!register_sound(o.reg, b))
            v.push_back("the register holds a record that no sound run writes there");
    }

    int open_status = 0;
    if (f.kind == "open" && o.at >= 1 && o.at <= static_cast<long>(b.s.opens.size()))
        open_status = b.s.opens[o.at - 1].status;
    if (const auto want = required_status(f, open_status)) {
        if (status != *want)
            v.push_back("status " + std::to_string(status) + " where " + std::to_string(*want) +
                        " is due");
        else if (*want != 0 && o.r.err.find(stop_boxes.at(*want)) == std::string::npos)
            v.push_back("the box of status " + std::to_string(*want) + " is missing");
    }
    if (!v.empty())
        v.push_back(
            "standard error: " + shown(o.r.err) + "\nreport tail: " +
            shown(o.report.size() > 300 ? o.report.substr(o.report.size() - 300) : o.report));
    return v;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

// Whether the fault-free run under the library gave the sample's outputs and counted its
// calls; every difference is a failure of the test.
bool sound_baseline(const baseline& b) {
    const outcome& c = b.clean;
    bool ok = true;
    const auto expect = [&ok](bool good, const std::string& what) {
        if (!good) ADD_FAILURE() << what;
        ok = ok && good;
    };
    expect(c.r.status == 0, "the fault-free run ended with status " + std::to_string(c.r.status));
    if (!b.s.generated) {
        expect(c.report == read_file(examples / "expected" / "l7_out.txt"),
               "the fault-free run's report is not the sample's");
        expect(c.reg == read_file(examples / "expected" / "binary.bin"),
               "the fault-free run's register is not the sample's");
    }
    for (const char* k : {"open", "read", "write", "close", "lseek", "stdout"})
        expect(c.log.counts.contains(k) && c.log.counts.at(k) > 0,
               std::string("no ") + k + " call counted");
    std::vector<std::string> want;
    for (const auto& s : b.s.opens) want.emplace_back(s.file);
    expect(c.log.opens == want, "the files the sample run opens are not the ones listed");
    expect(b.before_edit.size() == c.reg.size() && b.before_edit != c.reg,
           "the register before the corrections is not the same size with other costs");
    return ok;
}

baseline make_baseline(const sample& s) {
    return {s, run_sample(s), run_sample(s, "", 0, "", "doedit.dat").reg};
}

struct fault_case {
    const char* kind;
    const char* mode;
};

const fault_case every_fault[] = {
    {"open", "eacces"}, {"open", "eio"},    {"open", "eintr"},   {"read", "eio"},
    {"read", "short"},  {"read", "eintr"},  {"write", "eio"},    {"write", "enospc"},
    {"write", "short"}, {"write", "eintr"}, {"close", "eio"},    {"close", "eintr"},
    {"lseek", "eio"},   {"stdout", "eio"},  {"stdout", "short"}, {"stdout", "eintr"},
};

// The stop of a failed open, for each file a run of data files without a broken record opens,
// in order: the operation is told by the data file opened last, the register's opens within
// it by their order. The last open of all is the final listing's.
std::vector<open_step> opens_of(const std::vector<std::string>& names) {
    static const std::map<std::string, std::pair<const char*, int>> data_opens = {
        {"sectreg.lock", {"sectreg.lock", 0}}, {"l7_out.txt", {"l7_out.txt", 2}},
        {"crat.dat", {"crat.dat", 7}},         {"add.dat", {"add.dat", 3}},
        {"find01.dat", {"find01.dat", 10}},    {"find02.dat", {"find02.dat", 12}},
        {"doedit.dat", {"doedit.dat", 5}},
    };
    std::vector<open_step> steps;
    std::string data;   // the data file opened last
    int registers = 0;  // opens of the register since
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n != register_file) {
            const auto d = data_opens.find(n);
            steps.push_back(d == data_opens.end() ? open_step{"?", -1}
                                                  : open_step{d->second.first, d->second.second});
            data = n;
            registers = 0;
            continue;
        }
        ++registers;
        const bool last = i + 1 == names.size();
        int status = -1;
        if (data == "crat.dat") status = registers == 1 ? 8 : 9;
        if (data == "add.dat") status = registers == 1 ? 4 : 9;
        if (data == "find01.dat") status = 11;
        if (data == "find02.dat") status = 1;
        if (data == "doedit.dat") status = last ? 9 : 6;
        steps.push_back({register_file, status});
    }
    return steps;
}

// The calls of a kind to make fail: all of them, or where they are too many, the first and
// the last few and some spread evenly between.
std::vector<long> calls_to_fail(long n) {
    constexpr long ends = 6, between = 8;
    std::vector<long> k;
    for (long i = 1; i <= n; ++i)
        if (n <= 2 * ends + between || i <= ends || i > n - ends ||
            (i - ends) % ((n - 2 * ends) / between + 1) == 0)
            k.push_back(i);
    return k;
}

}  // namespace

TEST(FaultInjection, EveryCallOfEveryKindFailingKeepsTheRule) {
    const auto& cases = every_fault;
    // Without an argument the run makes the same calls on its files and only writes more to
    // standard output: there, only the standard output cases are run again. Blank lines after
    // the last record add an open and reads of their own: there, only those kinds.
    struct variant {
        sample s;
        std::vector<std::string> kinds;  // none: every kind
    };
    const variant variants[] = {
        {{{"-nodebug"}}, {}},
        {{{}}, {"stdout"}},
        {with_blank_tail({"-nodebug"}), {"open", "read"}},
    };
    long runs = 0;
    for (const auto& var : variants) {
        SCOPED_TRACE(described(var.s));
        const baseline base = make_baseline(var.s);
        if (!sound_baseline(base)) continue;
        for (const auto& c : cases) {
            if (!var.kinds.empty() && std::ranges::find(var.kinds, c.kind) == var.kinds.end())
                continue;
            for (long k = 1; k <= base.clean.log.counts.at(c.kind); ++k) {
                SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(k) + " " + c.mode);
                const outcome o = run_sample(var.s, c.kind, k, c.mode);
                ++runs;
                const auto v = violations(base, o);
                EXPECT_TRUE(v.empty()) << joined(v);
            }
        }
    }
    std::cout << "[ faults   ] " << runs << " runs with a failing call\n";
}

// A generated run whose report takes several of the stream's buffers, with queries and corrections
// that open the register again and again: the same rule for calls in the middle of a large report,
// sampled where the calls are many.
TEST(FaultInjection, CallsOfALargeRunFailingKeepTheRule) {
    constexpr int corrections = 6;
    const auto generated = [](int corrections_made) {
        return workload::generate(workload::from_args(
            {"shape=batch", "crat=4000", "add=4000", "trainer_queries=6", "section_queries=6",
             "corrections=" + std::to_string(corrections_made), "sections=3", "seed=14"}));
    };
    sample s{{"-nodebug"}};
    s.generated = generated(corrections);
    const outcome first = run_sample(s);
    ASSERT_EQ(first.r.status, 0) << first.r.err;
    ASSERT_GT(first.report.size(), 2 * file_stream::buf_size) << "the report fills buffers";
    s.opens = opens_of(first.log.opens);
    baseline base = make_baseline(s);
    ASSERT_TRUE(sound_baseline(base));
    // The same data files with the first corrections only (the generator makes them in turn,
    // last of all): the register as a stop between two corrections may leave it.
    for (int made = 1; made < corrections; ++made) {
        sample part{{"-nodebug"}};
        part.generated = generated(made);
        base.between.push_back(run_sample(part).reg);
    }
    std::cout << "[ faults   ] calls of the fault-free run:";
    for (const auto& [kind, n] : base.clean.log.counts) std::cout << " " << kind << " " << n;
    std::cout << "\n";
    // The runs are processes of their own: a few at a time, their findings told in order.
    struct job {
        fault_case c;
        long k, n;
        std::vector<std::string> v;
    };
    std::vector<job> jobs;
    for (const auto& c : every_fault) {
        const long n = base.clean.log.counts.at(c.kind);
        for (const long k : calls_to_fail(n)) jobs.push_back({c, k, n, {}});
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < jobs.size();) {
                job& j = jobs[i];
                j.v = violations(base, run_sample(s, j.c.kind, j.k, j.c.mode));
            }
        });
    for (auto& w : workers) w.join();
    for (const job& j : jobs) {
        SCOPED_TRACE(std::string(j.c.kind) + " " + std::to_string(j.k) + " of " +
                     std::to_string(j.n) + " " + j.c.mode);
        EXPECT_TRUE(j.v.empty()) << joined(j.v);
    }
    std::cout << "[ faults   ] " << jobs.size()
              << " runs of a large workload with a failing call\n";
}

// The rule catches a stream that cannot see its failures: the library's lying modes make a
// failed read look like the end of the file, and a failed lseek look done without moving.
TEST(FaultInjection, RuleCatchesAStreamThatHidesFailures) {
    const sample s{{"-nodebug"}};
    const baseline base = make_baseline(s);
    ASSERT_TRUE(sound_baseline(base));
    const outcome& clean = base.clean;
    for (const fault_case c : {fault_case{"read", "eof"}, fault_case{"lseek", "noseek"}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.mode);
        const long n = clean.log.counts.at(c.kind);
        long flagged = 0;
        long changed = 0;  // status 0 with a report or register unlike the fault-free one
        for (long k = 1; k <= n; ++k) {
            const outcome o = run_sample(s, c.kind, k, c.mode);
            ASSERT_TRUE(o.log.failed) << "call " << k;
            if (!violations(base, o).empty()) ++flagged;
            if (o.r.status == 0 && (o.report != clean.report || o.reg != clean.reg)) ++changed;
        }
        // Every hidden read failure breaks the rule. A hidden seek breaks it on the register
        // open for writing, which must stop, and where not moving misplaces data; a seek of
        // the read-only register to where it already is changes nothing.
        if (std::string(c.kind) == "read") {
            EXPECT_EQ(flagged, n);
        }
        EXPECT_GT(flagged, 0);
        EXPECT_GT(changed, 0) << "no hidden failure lost or misplaced data";
        std::cout << "[ faults   ] " << c.kind << " " << c.mode << ": " << flagged << " of " << n
                  << " runs break the rule, " << changed << " with data lost or misplaced\n";
    }
}
