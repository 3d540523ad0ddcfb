// The way out of a program and the orderly end, with the terminal's restore
// hooks.
#include "platform/lifecycle.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "platform/signals.h"

namespace platform {
namespace {

// Kept on the heap and never destroyed: a thread may still end the program
// while static destructors run.
struct EndState {
    std::mutex mutex;
    OrderlyEnd handler;
    bool running = false;  // the handler is on its way; a second end just exits
};

EndState& State() {
    static EndState* state = new EndState;
    return *state;
}

std::mutex& ExitMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::atomic<bool> g_endsAreResults{false};
std::atomic<int> g_endAsked{0};

// Plain atomics: the signal watcher may run them while the main thread
// registers, and a constant-initialised array needs no guard of its own.
constexpr int kStages = static_cast<int>(RestoreStage::Keyboard) + 1;
std::atomic<void (*)()> g_restoreHooks[kStages];

}  // namespace

void SetOrderlyEnd(OrderlyEnd handler) {
    std::lock_guard lock(State().mutex);
    State().handler = std::move(handler);
}

void ClearOrderlyEnd() {
    std::lock_guard lock(State().mutex);
    State().handler = nullptr;
}

bool HasOrderlyEnd() {
    if (g_endsAreResults.load()) return true;
    std::lock_guard lock(State().mutex);
    return static_cast<bool>(State().handler);
}

void TakeEndsAsResults() { g_endsAreResults.store(true); }

bool EndsAreResults() { return g_endsAreResults.load(); }

void NoteInputEnded() {
    int none = 0;
    g_endAsked.compare_exchange_strong(none, 1);
}

int EndAsked() {
    if (const int sig = TakeUpSignal(); sig != 0) {
        int none = 0;
        g_endAsked.compare_exchange_strong(none, 128 + sig);
    }
    return g_endAsked.load();
}

void EndOrderly(int exitCode) {
    OrderlyEnd handler;
    {
        std::lock_guard lock(State().mutex);
        // The handler itself may wait for a key or meet a signal; ending a
        // second time must not start it again.
        if (!State().running) handler = State().handler;
        State().running = true;
    }
    if (handler) handler(exitCode);
    Exit(exitCode);
}

void SetRestoreHook(RestoreStage stage, void (*hook)()) {
    g_restoreHooks[static_cast<int>(stage)].store(hook);
}

void RestoreTerminal() {
    for (auto& slot : g_restoreHooks) {
        if (void (*hook)() = slot.load()) hook();
    }
}

void Exit(int code) {
    // Only one thread runs the exit; any other that gets here waits for the
    // process to end.
    ExitMutex().lock();
    RestoreTerminal();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Files are flushed above; static objects are not destroyed, because
    // another thread (the index writer) may still be using them.
    _exit(code);
}

}  // namespace platform
