// Error numbers, the run-time error report and every way out of a program.
#include "platform/errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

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

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory part of `path`, "." when it has none.
std::string DirectoryOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The system's description of `sysErr`; the two errors of our own that no
// errno stands behind get a description of their own.
std::string Describe(int code, int sysErr) {
    if (sysErr != 0) return std::strerror(sysErr);
    if (code == kReadPastEnd) return "read past the last whole record";
    if (code == kWriteFailed) return "the write came out short";
    return "error " + std::to_string(code);
}

}  // namespace

int ErrorNumber(int err, const std::string& path) {
    switch (err) {
        case 0:
            return 0;
        case ENOENT:
            return IsDirectory(DirectoryOf(path)) ? kFileNotFound : kPathNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
            return kAccessDenied;
        case EXDEV:
            return kNotSameDevice;
        case ENOSPC:
        case EDQUOT:
            return kDiskFull;
        default:
            return err;
    }
}

void RuntimeError(int code, const std::string& file, int sysErr, const std::string& hint) {
    con::Restore();
    kbd::Restore();
    std::string report = "Runtime error " + std::to_string(code) + "\n";
    if (!file.empty()) {
        report += file + ": " + Describe(code, sysErr) + "\n";
    }
    if (!hint.empty()) report += hint + "\n";
    std::fflush(stdout);
    std::cerr << report << std::flush;
    Exit(code);
}

void RuntimeErrorFromErrno(int err, const std::string& path) {
    RuntimeError(ErrorNumber(err, path), path, err);
}

void SetOrderlyEnd(OrderlyEnd handler) {
    std::lock_guard lock(State().mutex);
    State().handler = std::move(handler);
}

void ClearOrderlyEnd() {
    std::lock_guard lock(State().mutex);
    State().handler = nullptr;
}

bool HasOrderlyEnd() {
    std::lock_guard lock(State().mutex);
    return static_cast<bool>(State().handler);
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

void Exit(int code) {
    // Only one thread runs the exit; any other that gets here waits for the
    // process to end.
    ExitMutex().lock();
    con::Restore();
    kbd::Restore();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Files are flushed above; static objects are not destroyed, because
    // another thread (the index writer) may still be using them.
    _exit(code);
}

}  // namespace platform
