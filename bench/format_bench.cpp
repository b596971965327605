// The report's float format, its extended-precision definition and snprintf("%g") on the
// same values; the integer format against snprintf("%lld"); and the record reader on
// generated data files of growing size (the cost per record should not grow).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "platform/stdout.h"
#include "sectreg/numfmt.h"
#include "sectreg/numfmt_extended.h"
#include "sectreg/reader.h"

namespace {

std::vector<float> sample_values() {
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> mant(1.0f, 10.0f);
    std::uniform_int_distribution<int> ex(-8, 12);
    std::vector<float> v(4096);
    for (auto& x : v) {
        float p = 1;
        for (int e = ex(gen); e != 0; e += e > 0 ? -1 : 1) p = e > 0 ? p * 10 : p / 10;
        x = mant(gen) * p * (gen() % 4 == 0 ? -1.0f : 1.0f);
    }
    return v;
}

// Costs and durations as the data files give them: up to 99999.99, in hundredths, all in
// fixed notation.
std::vector<float> sample_costs() {
    std::mt19937 gen(2026);
    std::vector<float> v(4096);
    for (auto& x : v) x = static_cast<float>(gen() % 10000000) / 100.0f;
    return v;
}

// The values a batch run formats, in the order of a report row: a record's duration, then
// its cost, drawn as the workload draws them and read to the nearest float, as the reader
// does (durations like 1, 1.3, 1.45; costs in [50, 1000) with up to two places; now and then
// a rarer form). A million of them: the branch predictor learns a few thousand values passed
// again and again by heart, which it cannot in a run, where each value comes among much
// other work.
std::vector<float> sample_batch() {
    workload::prng r(2027);
    const workload::shape s;
    constexpr std::size_t n = 1 << 20;
    std::vector<float> v;
    v.reserve(n);
    while (v.size() < n) {
        v.push_back(std::strtof(workload::detail::delay_text(r, s.odd_numbers).c_str(), nullptr));
        v.push_back(std::strtof(workload::detail::cost_text(r, s.odd_numbers).c_str(), nullptr));
    }
    return v;
}

// One pass of fmt over the values per iteration; items are values.
template <typename Format>
void run_float(benchmark::State& state, Format fmt, const std::vector<float>& values) {
    char buf[number_text_size];
    for (auto _ : state) {
        for (float v : values) {
            benchmark::DoNotOptimize(fmt(v, buf));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
}

int snprintf_g(float v, char* buf) {
    return std::snprintf(buf, number_text_size, "%g", static_cast<double>(v));
}

void BM_float_format(benchmark::State& state) { run_float(state, format_float, sample_values()); }
BENCHMARK(BM_float_format);

void BM_float_format_extended(benchmark::State& state) {
    run_float(state, format_float_extended, sample_values());
}
BENCHMARK(BM_float_format_extended);

void BM_snprintf_g(benchmark::State& state) { run_float(state, snprintf_g, sample_values()); }
BENCHMARK(BM_snprintf_g);

void BM_float_format_costs(benchmark::State& state) {
    run_float(state, format_float, sample_costs());
}
BENCHMARK(BM_float_format_costs);

void BM_snprintf_g_costs(benchmark::State& state) { run_float(state, snprintf_g, sample_costs()); }
BENCHMARK(BM_snprintf_g_costs);

void BM_float_format_batch(benchmark::State& state) {
    run_float(state, format_float, sample_batch());
}
BENCHMARK(BM_float_format_batch);

void BM_snprintf_g_batch(benchmark::State& state) { run_float(state, snprintf_g, sample_batch()); }
BENCHMARK(BM_snprintf_g_batch);

// Counts and costs as the report holds them: mostly short, now and then long or negative.
std::vector<long long> sample_integers() {
    std::mt19937 gen(2025);
    std::vector<long long> v(4096);
    for (auto& x : v) {
        const int digits = static_cast<int>(gen() % 12) + 1;
        long long n = 0;
        for (int i = 0; i < digits; ++i) n = n * 10 + static_cast<long long>(gen() % 10);
        x = gen() % 8 == 0 ? -n : n;
    }
    return v;
}

template <typename Format>
void run_int(benchmark::State& state, Format fmt) {
    const auto values = sample_integers();
    char buf[number_text_size];
    for (auto _ : state) {
        for (long long v : values) {
            benchmark::DoNotOptimize(fmt(v, buf));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
}

void BM_int_format(benchmark::State& state) { run_int(state, format_int); }
BENCHMARK(BM_int_format);

void BM_snprintf_lld(benchmark::State& state) {
    run_int(state,
            [](long long v, char* buf) { return std::snprintf(buf, number_text_size, "%lld", v); });
}
BENCHMARK(BM_snprintf_lld);

// A data file of n records in the temporary folder; returns its name.
std::string make_data_file(long n) {
    const auto name =
        std::filesystem::temp_directory_path() / ("sectreg-bench-" + std::to_string(n) + ".dat");
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    for (long i = 0; i < n; ++i)
        std::fprintf(f, "  Section%ld\nTrainer%ld \n%ld.25 %ld.5 %ld rest of the line\r\n", i % 100,
                     i % 1000, i % 90, i % 5000, i % 300);
    std::fclose(f);
    return name.string();
}

void BM_record_reader(benchmark::State& state) {
    const long n = state.range(0);
    const std::string name = make_data_file(n);
    std::string trace;
    trace.reserve(1 << 12);
    sout::capture(&trace);
    for (auto _ : state) {
        file_stream in;
        if (!in.open(name.c_str(), file_stream::mode::read, false)) std::abort();
        stud s{};
        long got = 0;
        for (;;) {
            in >> s;
            trace.clear();  // the trace lines are not what is measured
            if (in.fail()) break;
            ++got;
            if (in.eof()) break;
        }
        if (got != n) state.SkipWithError("record count differs");
        benchmark::DoNotOptimize(s);
    }
    sout::capture(nullptr);
    std::filesystem::remove(name);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_record_reader)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
