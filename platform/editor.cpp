#include "platform/editor.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/stdfds.h"
#include "platform/stdout.h"

extern char** environ;

namespace {
const char* editor_setting() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "vi";
}
}  // namespace

namespace editor {

void open(const char* file) {
    sout::flush_all();
    const char* ed = editor_setting();
    std::string script = ed;
    script += " \"$@\"";
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(),
                    const_cast<char*>(ed),   const_cast<char*>(file), nullptr};

    // Like a shell running a foreground job: Ctrl-C and Ctrl-\ belong to the editor.
    struct sigaction ignore {
    }, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    // Ignored here so that a failed write is an error, not an end; the editor gets them the
    // way the program got them from its caller.
    for (const int sig : {SIGPIPE, SIGXFSZ})
        if (!platform::ignored_at_start(sig)) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ) == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

}  // namespace editor
