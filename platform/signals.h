// SIGINT, SIGTERM and SIGHUP.
//
// Signals are taken by a watcher thread, never by an asynchronous handler,
// so that the orderly end runs on the main thread at a safe point: while it
// waits for a key, right after a child program ends, or whenever the main
// thread calls CheckSignals(). A running child is asked to stop (SIGTERM)
// so that the wait for it ends promptly.
#pragma once

#include <signal.h>

#include <functional>

namespace platform {

// The signals that end a program: taken by the watcher only, so every
// other thread keeps them blocked, whenever it was started.
inline sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Blocks the three signals in the calling thread (and so in every thread
// created afterwards) and starts the watcher. Call first thing in main().
void InstallSignalHandling();

// The pending signal number, or 0.
int PendingSignal();

// If a signal is pending, runs EndOrderly(128 + signal); on the main
// thread only, elsewhere it does nothing. A program that takes its ends as
// results (lifecycle.h) asks EndAsked() instead, and this does nothing.
void CheckSignals();

// Called on the watcher's thread for every ending signal, after the
// running child was asked to stop: a thread waiting on a condition of its
// own is woken through it rather than looking at PendingSignal() now and
// then. One at a time; an empty one removes it, and once that returned no
// call of the one before is under way.
void SetSignalWake(std::function<void()> wake);

// The pending signal, marked as noticed by the program (a second signal
// after that no longer ends it at once); 0 when none is pending.
int TakeUpSignal();

}  // namespace platform
