// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct tmp_dir {
    std::filesystem::path path;

    tmp_dir() {
        std::string t = (std::filesystem::temp_directory_path() / "sectreg-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~tmp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    tmp_dir(const tmp_dir&) = delete;
    tmp_dir& operator=(const tmp_dir&) = delete;

    std::string file(const char* name) const { return (path / name).string(); }

    // Writes bytes to a file of the folder; returns its full name.
    std::string put(const char* name, const std::string& bytes) const {
        const std::string f = file(name);
        std::ofstream(f, std::ios::binary) << bytes;
        return f;
    }
};

inline std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
