// Files for tests: a scratch folder of one test's own, and reading and writing whole files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testing_support {

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's content with bytes, creating it if needed.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A fresh folder under the system's temporary folder, removed with everything in it. Its
// name has no symbolic links, so it is also what a program running in it sees as its folder.
class scratch_dir {
public:
    scratch_dir() {
        std::string t = (std::filesystem::temp_directory_path() / "sectreg-XXXXXX").string();
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(t).string();
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }
    // The full name of a file of the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes to a file of the folder; returns its full name.
    std::string write(const std::string& name, const std::string& bytes) const {
        write_file(file(name), bytes);
        return file(name);
    }
    std::string read(const std::string& name) const { return read_file(file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::string path_;
};

}  // namespace testing_support
