// Every signal blocked in the calling thread for as long as the guard lives: a thread started
// meanwhile begins with all of them blocked, so that signals keep reaching the program's own
// thread, which handles them (key waits, the terminal's settings).
#pragma once

#include <pthread.h>
#include <signal.h>

class signals_blocked {
public:
    signals_blocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before_);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
    sigset_t before_;
};
