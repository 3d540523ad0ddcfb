// SIGINT, SIGTERM and SIGHUP, taken by a watcher thread.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/launch_internal.h"
#include "platform/lifecycle.h"

namespace platform {
namespace {

std::atomic<int> g_pending{0};
std::atomic<bool> g_takenUp{false};

std::mutex g_wakeMutex;
std::function<void()> g_wake;

void Wake() {
    std::lock_guard lock(g_wakeMutex);
    if (g_wake) g_wake();
}

[[noreturn]] void EndNow(int sig) {
    RestoreTerminal();
    _exit(128 + sig);
}

void Watch(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        // Recorded before the child is stopped: RunProgram publishes the
        // child before it looks for a pending signal, so one of the two
        // always sees the other.
        int expected = 0;
        bool first = g_pending.compare_exchange_strong(expected, sig);
        StopRunningChild();
        Wake();
        // Without an orderly end there is nothing to wait for. A second
        // signal before the main thread took up the first one means the
        // program does not get to a safe point: it ends at once.
        if (!HasOrderlyEnd()) EndNow(sig);
        if (!first && !g_takenUp.load()) EndNow(sig);
    }
}

}  // namespace

void InstallSignalHandling() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    signal(SIGPIPE, SIG_IGN);
    sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(Watch, set).detach();
}

int PendingSignal() { return g_pending.load(); }

void SetSignalWake(std::function<void()> wake) {
    std::lock_guard lock(g_wakeMutex);
    g_wake = std::move(wake);
}

void CheckSignals() {
    // The orderly end belongs to the main thread; a child program run by
    // another thread leaves it to the main thread's next check.
    if (gettid() != getpid() || EndsAreResults()) return;
    int sig = g_pending.load();
    if (sig == 0 || g_takenUp.exchange(true)) return;
    EndOrderly(128 + sig);
}

int TakeUpSignal() {
    const int sig = g_pending.load();
    if (sig != 0) g_takenUp.store(true);
    return sig;
}

}  // namespace platform
