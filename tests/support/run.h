// Running a program the way a batch job runs it: in a given folder, in a session of its own
// (so it has no controlling terminal), with given bytes on its standard input and its
// standard output and standard error going to files (or both into one). And quoting for /bin/sh
// command lines.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace testing_support {

// Console text (CR LF line ends) with every line end read as a blank: the program breaks its
// own long lines between words, so a line is found here whole.
inline std::string unbroken(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    return text;
}

// The widest row of console text, in bytes (code page 866: a byte a column).
inline std::size_t widest_row(const std::string& text) {
    std::size_t widest = 0, row = 0;
    for (const char c : text) {
        row = c == '\r' || c == '\n' ? 0 : row + 1;
        if (row > widest) widest = row;
    }
    return widest;
}

struct run_result {
    int status = -1;  // exit status; 128 + signal number when a signal ended it
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error (the console's text when there is no terminal)
};

// What the program's environment starts from before the entries given to run apply.
enum class env_base { inherited, empty };

// Where the standard error goes: a file of its own, or along with the standard output (as
// `2>&1`) into its file or into a pipe the test reads; joined, out holds both and err nothing.
enum class streams { separate, joined_file, joined_pipe };

// Runs argv (argv[0] a path, or a name looked up in PATH) in folder dir, in on its standard
// input. The three streams are files in a scratch folder of their own, so dir holds only what
// the program itself leaves there. env entries "NAME=value" set a variable, "NAME" alone
// removes it.
inline run_result run(const std::string& dir, const std::vector<std::string>& argv,
                      const std::string& in = "", const std::vector<std::string>& env = {},
                      env_base base = env_base::inherited, streams where = streams::separate) {
    scratch_dir io;
    const std::string in_path = io.write("stdin", in);
    const std::string out_path = io.file("stdout"), err_path = io.file("stderr");

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The environment is made here, before the fork: the tests run programs from several
    // threads, and a child of a process with threads may not allocate (another thread may have
    // held the allocator's lock at the fork).
    std::vector<std::string> vars;
    if (base == env_base::inherited)
        for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    for (const auto& v : env) {
        const std::string name = v.substr(0, v.find('=')) + "=";
        std::erase_if(vars, [&](const std::string& x) { return x.starts_with(name); });
        if (v.find('=') != std::string::npos) vars.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    int p[2] = {-1, -1};
    if (where == streams::joined_pipe && ::pipe2(p, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();
        const int i = ::open(in_path.c_str(), O_RDONLY);
        const int o = where == streams::joined_pipe
                          ? p[1]
                          : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = where == streams::separate
                          ? ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                          : o;
        if (i < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The program is looked up in the PATH it is given, as a shell would.
        environ = envp.data();
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    run_result r;
    if (where == streams::joined_pipe) {
        ::close(p[1]);
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(p[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            r.out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(p[0]);
    }
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (where != streams::joined_pipe) r.out = io.read("stdout");
    if (where == streams::separate) r.err = io.read("stderr");
    return r;
}

// s as one single-quoted shell word.
inline std::string sh_quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testing_support
