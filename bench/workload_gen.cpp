// Writes a generated workload, the five data files, into a folder:
//   workload_gen FOLDER [shape=batch|many|none|empty|corrections|faulty] [key=value ...]
// Keys: seed, crat, add, trainer_queries, section_queries, corrections, and the shares of
// workload::shape (per mille).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "bench/workload.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: workload_gen FOLDER [shape=NAME] [key=value ...]\n";
        return 2;
    }
    try {
        const workload::shape s =
            workload::from_args(std::vector<std::string>(argv + 2, argv + argc));
        workload::write_files(argv[1], workload::generate(s));
    } catch (const std::exception& e) {
        std::cerr << "workload_gen: " << e.what() << '\n';
        return 2;
    }
    return 0;
}
