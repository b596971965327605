// A scratch folder for one test, and running a program there detached from any terminal
// (own session, so it has no controlling terminal), with files for its standard streams.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

class scratch_dir {
public:
    scratch_dir() {
        char t[] = "/tmp/sectreg-test-XXXXXX";
        if (::mkdtemp(t)) path_ = t;
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::string path_;
};

struct detached_result {
    int status = -1;  // exit status; -1 if it did not exit normally
    std::string out, err;
};

// Runs argv in dir with no controlling terminal; its standard input holds in. env entries
// "NAME=value" are added to the environment, "NAME" alone removes the variable.
inline detached_result run_detached(const scratch_dir& dir, const std::vector<std::string>& argv,
                                    const std::string& in = "",
                                    const std::vector<std::string>& env = {}) {
    dir.write(".stdin", in);
    detached_result r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::setsid();
        const int i = ::open(".stdin", O_RDONLY);
        const int o = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        for (const auto& v : env) {
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                ::unsetenv(v.c_str());
            else
                ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    int st = 0;
    if (pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    return r;
}

}  // namespace testing_support
