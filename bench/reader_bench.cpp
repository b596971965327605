// The data-file reader on a generated "crat.dat": three-line records in code page 866 with
// CR LF line ends, as the data files come. Records per second are the items per second.
//
//   reader_bench [--records=N] [benchmark options]
//
// The data file (200,000 records unless --records says otherwise) is written once into a
// folder of its own under the temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/stdout.h"
#include "sectreg/reader.h"

namespace {

long record_count = 200'000;
std::string data_file;

// Names of 3 to 9 Cyrillic letters, now and then with blanks around them; numbers as people
// type them: durations like 1.5, costs like 350 or 1500.3, counts of a few digits.
std::string generate(long n) {
    std::mt19937 gen(866);
    auto pick = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    auto word = [&](int lo, int hi) {
        std::string w;
        w += static_cast<char>(0x80 + pick(0, 31));  // a capital
        for (int k = pick(lo, hi) - 1; k > 0; --k)
            w += static_cast<char>(pick(0, 1) ? 0xA0 + pick(0, 15) : 0xE0 + pick(0, 15));
        return w;
    };
    std::string out;
    for (long i = 0; i < n; ++i) {
        if (pick(0, 9) == 0) out += "  ";
        out += word(3, 9);
        if (pick(0, 19) == 0) out += ' ';
        out += "\r\n";
        out += word(4, 9);
        out += "\r\n";
        out += std::to_string(pick(1, 4));
        if (pick(0, 1)) {
            out += '.';
            out += std::to_string(pick(0, 9));
            if (pick(0, 3) == 0) out += '5';
        }
        out += ' ';
        out += std::to_string(pick(50, 3000));
        if (pick(0, 2) == 0) {
            out += '.';
            out += std::to_string(pick(0, 99));
        }
        out += ' ';
        out += std::to_string(pick(1, 40));
        out += "\r\n";
    }
    return out;
}

void BM_read_records(benchmark::State& state) {
    const int trace = static_cast<int>(state.range(0));
    std::string sink;  // the trace lines, when on, gathered instead of printed
    stud r{};
    char rest[80];
    long total = 0;
    for (auto _ : state) {
        file_stream in;
        if (!in.open(data_file.c_str(), file_stream::mode::read, false)) {
            state.SkipWithError("cannot open the data file");
            return;
        }
        if (trace) sout::capture(&sink);
        long got = 0;
        while (in.peek() != -1 && read_record(in, r, trace, rest)) ++got;
        sout::capture(nullptr);
        sink.clear();
        benchmark::DoNotOptimize(r);
        if (got != record_count) {
            state.SkipWithError("not every record was read");
            return;
        }
        total += got;
    }
    state.SetItemsProcessed(total);
    state.SetBytesProcessed(static_cast<long>(std::filesystem::file_size(data_file)) *
                            state.iterations());
}
BENCHMARK(BM_read_records)
    ->ArgName("trace")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Our own option first, so that the library sees only its own.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            record_count = std::atol(argv[i] + 10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);

    std::string folder = (std::filesystem::temp_directory_path() / "reader-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
    data_file = folder + "/crat.dat";
    {
        const std::string bytes = generate(record_count);
        std::ofstream(data_file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
