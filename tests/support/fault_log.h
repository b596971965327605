// The fault library (tests/faults): the environment that puts it in front of a run, and what
// it writes into its log.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The sanitizer runtime wants to come first among the libraries; the preloaded one passes every
// call on to it, so it may come before: ASAN_OPTIONS as the run's own, with that allowed.
inline std::string asan_options_beside_preload() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
}

#ifdef FAULT_INJECT_LIB
// The library preloaded, its log into log_file; no fault set yet.
inline std::vector<std::string> fault_library_env(const std::string& log_file) {
    return {std::string("LD_PRELOAD=") + FAULT_INJECT_LIB, "FAULT_LOG=" + log_file,
            "ASAN_OPTIONS=" + asan_options_beside_preload()};
}
#endif

// The counts it logs at the process's end ("count <kind> <n>"), by kind.
inline std::map<std::string, long> logged_counts(const std::string& log) {
    std::map<std::string, long> counts;
    std::istringstream in(log);
    for (std::string tag, kind; in >> tag;) {
        if (tag == "count") {
            long n = 0;
            in >> kind >> n;
            counts[kind] = n;
        }
        in.ignore(1 << 20, '\n');
    }
    return counts;
}

}  // namespace testing_support
