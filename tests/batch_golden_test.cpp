// Whole runs on generated workloads of different shapes, compared with the outputs that the
// program gave for them when it still scanned the register once per query: the report, the
// register, the standard output, the console's text and the exit status, as digests. The
// build that holds no register in memory, reading it record by record in every operation,
// must give the same bytes.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "support/run.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// Size and 64-bit FNV-1a of a file's bytes: enough to tell any change of an output.
std::string digest(const std::string& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    char b[48];
    std::snprintf(b, sizeof b, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(h));
    return b;
}

struct outputs {
    int status = -1;
    std::string report, reg, out, err;  // digests
};

bool operator==(const outputs& a, const outputs& b) {
    return a.status == b.status && a.report == b.report && a.reg == b.reg && a.out == b.out &&
           a.err == b.err;
}

// As a row of the table below, so that a recorded change can be read off the failure.
std::ostream& operator<<(std::ostream& o, const outputs& x) {
    return o << x.status << ", \"" << x.report << "\", \"" << x.reg << "\", \"" << x.out << "\", \""
             << x.err << "\"";
}

struct golden {
    // The workload, "shape=NAME key=value ...", and "drop=FILE" for a data file taken away.
    const char* args;
    bool nodebug;  // run with -nodebug, else without an argument
    outputs expected;
};

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t j = s.find(' ', i);
        w.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return w;
}

// One run of program in a fresh folder holding the workload; standard input at its end, an
// empty environment (the console's text does not depend on the caller's terminal).
outputs run_workload(const std::string& program, const std::string& args, bool nodebug) {
    scratch_dir d;
    std::vector<std::string> settings, dropped;
    for (const auto& w : words(args)) (w.starts_with("drop=") ? dropped : settings).push_back(w);
    workload::write_files(d.path(), workload::generate(workload::from_args(settings)));
    for (const auto& w : dropped) std::filesystem::remove(d.file(w.substr(5)));
    std::vector<std::string> argv = {program};
    if (nodebug) argv.push_back("-nodebug");
    const run_result r = run(d.path(), argv, "", {}, env_base::empty);
    return {r.status, digest(d.read("l7_out.txt")), digest(d.read("binary.bin")), digest(r.out),
            digest(r.err)};
}

// Recorded from the program as it was before the register was held in memory; the console of
// the faulty shapes since with the line of each data file whose reading stopped.
const golden goldens[] = {
    {"shape=batch crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=1",
     true,
     {0, "168709:822fd14b8ccb4698", "15000:0d3ded817d866922", "41964:d2e8b50e720aeece",
      "38:ad91f4885862d595"}},
    {"shape=batch crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=1",
     false,
     {0, "168709:822fd14b8ccb4698", "15000:0d3ded817d866922", "46864:5f3f05b27d07ac1d",
      "38:ad91f4885862d595"}},
    {"shape=many crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=2",
     true,
     {0, "590136:ed76e6516049f396", "15000:abcd78999bc41f00", "40478:effa81b4372c03d8",
      "38:ad91f4885862d595"}},
    {"shape=none crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=3",
     true,
     {0, "137315:9c766fbb26180546", "15000:ec3969c18325c3c7", "41725:c8b6afce86cd7bc6",
      "38:ad91f4885862d595"}},
    {"shape=empty crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=4",
     false,
     {0, "321425:fb749a146aa11416", "15000:bf19a7955e462648", "46682:bde730828a320840",
      "38:ad91f4885862d595"}},
    {"shape=corrections crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 "
     "seed=5",
     true,
     {0, "503546:d6a8b8cdcb23b38a", "15000:19fad8598d60706f", "42467:c36dd65300aa6852",
      "38:ad91f4885862d595"}},
    {"shape=faulty crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=6",
     false,
     {0, "122934:93df3ae4b955383f", "9720:c0e91481c81fd065", "32688:08fe711a1bcde9fa",
      "199:1603468f372fb88f"}},
    {"shape=faulty crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=7",
     true,
     {0, "101736:c09d423ac6b8d3f8", "9720:5b4de3381f333053", "29146:9b41f1f290907d55",
      "199:1603468f372fb88f"}},
    {"shape=batch crat=4000 add=3000 trainer_queries=150 section_queries=150 corrections=150 "
     "seed=8",
     true,
     {0, "3552133:669a5ed7afa62a3a", "210000:b3ed9c8ee337f86f", "591632:78e7a7c3a03b6c55",
      "38:ad91f4885862d595"}},
    {"shape=empty crat=0 add=0 trainer_queries=20 section_queries=20 corrections=20 seed=9",
     false,
     {0, "6012:96d3a6c85e1a15a1", "0:cbf29ce484222325", "2274:aa9c11b28034be93",
      "38:ad91f4885862d595"}},
    {"shape=many crat=0 add=50 trainer_queries=20 section_queries=20 corrections=20 seed=10",
     true,
     {0, "37761:4188635cffaf55a4", "1500:fff0e1f4750d2f69", "4187:cedd9a7973769cf5",
      "38:ad91f4885862d595"}},
    {"shape=faulty crat=40 add=40 trainer_queries=20 section_queries=20 corrections=20 "
     "crat_fault_at=1 add_fault_at=40 seed=11",
     true,
     {0, "14434:068f7d3e8c639cf5", "1170:910c3bf400e28e4a", "3739:758c5a4202f2e9bd",
      "196:1f4ba297fdd1541f"}},
    {"shape=batch crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 seed=12 "
     "drop=find02.dat",
     true,
     {12, "95551:e35798104b43ad45", "15000:33783e5759de7831", "41978:e162ba3b30278728",
      "228:8bc58e2b170c8ca0"}},
    {"shape=corrections crat=300 add=200 trainer_queries=40 section_queries=40 corrections=40 "
     "seed=13 drop=doedit.dat",
     false,
     {5, "445599:7a74df241b662dcf", "15000:fa6248220b5eedb0", "46447:a36391415e5748a8",
      "231:121c2978c726767d"}},
    // Recorded from the program holding the register: more requests of each kind than one
    // batch of the program that does not (4096), and more sections asked than one batch of
    // section queries takes (256).
    {"shape=batch crat=2000 add=1500 sections=400 trainers=300 trainer_queries=4500 "
     "section_queries=4500 corrections=4500 seed=14",
     true,
     {0, "13919204:db7e95902fbc6851", "105000:741210a8058b686e", "293027:e0882c5e5d7e1b83",
      "38:ad91f4885862d595"}},
};

class Golden : public testing::TestWithParam<golden> {};

TEST_P(Golden, OutputsAsRecorded) {
    const golden& g = GetParam();
    const outputs got = run_workload(SECTREG_BIN, g.args, g.nodebug);
    EXPECT_EQ(got, g.expected) << "{\"" << g.args << "\", " << (g.nodebug ? "true" : "false")
                               << ", {" << got << "}},";
}

TEST_P(Golden, RecordByRecordPathGivesTheSameOutputs) {
    const golden& g = GetParam();
    EXPECT_EQ(run_workload(SECTREG_STREAMING_BIN, g.args, g.nodebug), g.expected);
}

// Held to a single processor, where the system schedules the one thread and its writes alike:
// the same outputs.
TEST_P(Golden, OneProcessorGivesTheSameOutputs) {
    const golden& g = GetParam();
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const outputs got = run_workload(SECTREG_BIN, g.args, g.nodebug);
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(got, g.expected);
}

// Named by the workload's shape, seed, dropped file and option, e.g. "batch_seed1_nodebug":
// the same words in every build, never the bytes of the parameter.
std::string golden_name(const testing::TestParamInfo<golden>& info) {
    std::string name;
    for (const auto& w : words(info.param.args)) {
        const std::size_t eq = w.find('=');
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "shape")
            name = value + name;
        else if (key == "seed")
            name += "_seed" + value;
        else if (key == "drop")
            name += "_without_" + value.substr(0, value.find('.'));
    }
    return name + (info.param.nodebug ? "_nodebug" : "_traced");
}

INSTANTIATE_TEST_SUITE_P(Workloads, Golden, testing::ValuesIn(goldens), golden_name);

}  // namespace
