// What the fault library (tests/faults) writes into its log.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace testing_support {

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
