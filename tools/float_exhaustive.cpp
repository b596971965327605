// Compares format_float with format_float_extended, the definition of the report's float
// texts, over all 2^32 float bit patterns, on every core (or as many threads as the one
// argument says). Prints the number of differences and the lowest few; exits 1 on any.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sectreg/numfmt.h"
#include "sectreg/numfmt_extended.h"

namespace {

struct difference {
    std::uint32_t bits;
    char fast[number_text_size];
    char extended[number_text_size];
};

constexpr std::size_t shown = 10;

std::atomic<std::uint64_t> differences{0};
std::mutex first_lock;
std::vector<difference> first;

// Bit patterns are handed out in blocks, so that threads stay busy to the end whatever the
// cost of their values (the extended path is slower for some exponents than others).
constexpr std::uint64_t block = 1 << 20;
std::atomic<std::uint64_t> next_block{0};

void compare_blocks() {
    for (;;) {
        const std::uint64_t start = next_block.fetch_add(block);
        if (start >= (std::uint64_t{1} << 32)) return;
        std::uint64_t found = 0;
        for (std::uint64_t i = start; i < start + block; ++i) {
            const auto bits = static_cast<std::uint32_t>(i);
            const float v = std::bit_cast<float>(bits);
            difference d{bits, {}, {}};
            const std::size_t n = format_float(v, d.fast);
            const std::size_t n_ext = format_float_extended(v, d.extended);
            if (n == n_ext && std::strcmp(d.fast, d.extended) == 0) continue;
            ++found;
            const std::lock_guard<std::mutex> hold(first_lock);
            // Keep the lowest bit patterns found, whatever order the blocks finish in.
            first.push_back(d);
            std::sort(first.begin(), first.end(),
                      [](const difference& a, const difference& b) { return a.bits < b.bits; });
            if (first.size() > shown) first.pop_back();
        }
        differences += found;
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (argc > 1) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[1])));
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(compare_blocks);
    for (auto& t : pool) t.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;

    std::printf("%" PRIu64 " of 4294967296 bit patterns differ (%u threads, %.1f s)\n",
                differences.load(), threads, took.count());
    for (const auto& d : first)
        std::printf("  0x%08" PRIx32 " (%.9g): \"%s\", extended \"%s\"\n", d.bits,
                    static_cast<double>(std::bit_cast<float>(d.bits)), d.fast, d.extended);
    return differences == 0 ? 0 : 1;
}
