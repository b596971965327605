/*
 * Answers only an exact match of a single argument (argc is 2, counting the program's name) and
 * flushes stdout before it returns true.
 */
#include "platform/usage.h"

#include <cstdio>
#include <cstring>

namespace usage {

bool answered(int argc, char** argv, const char* program, const char* help) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, PROGRAM_VERSION);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

}  // namespace usage
