// Error numbers and the run-time error report.
#include "platform/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace platform {
namespace {

// Uses the error_code overload, so a missing or unreadable directory gives false instead of an
// exception.
bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// The system's description of `sysErr`; the two errors of our own that no
// errno stands behind get a description of their own.
std::string Describe(int code, int sysErr) {
    // Any thread may end the program: the thread-safe form of strerror.
    if (sysErr != 0) return std::generic_category().message(sysErr);
    // Reached only when sysErr is 0, so an errno's own text wins over these.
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
            // The disk is looked at now, after the failure: an existing directory means only the
            // last name is missing (2), otherwise the path is (3).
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
        // A used-up quota counts as a full disk too.
        case EDQUOT:
            return kDiskFull;
        default:
            return err;
    }
}

std::string ErrorNumberText(int code) {
    switch (code) {
        case kFileNotFound:
            return "file not found";
        case kPathNotFound:
            return "path not found";
        case kAccessDenied:
            return "access denied";
        case kNotSameDevice:
            return "not the same device";
        case kDiskFull:
            return "disk full";
        case kReadPastEnd:
            return "read past the last whole record";
        case kWriteFailed:
            return "the write came out short";
        default:
            return "error " + std::to_string(code);
    }
}

int WriteErrorNumber(int err, const std::string& path) {
    const int number = ErrorNumber(err, path);
    // An unchanged number means ErrorNumber had no mapping: EIO comes back as itself and becomes
    // 101, while ENOSPC comes back as 112 and is kept. An err of 0, a short write without an
    // errno, also gives 101.
    return number == err ? kWriteFailed : number;
}

void ReportRuntimeError(int code, const std::string& file, int sysErr, const std::string& hint) {
    // Comes before any output, so that the report lands on a terminal already put back.
    RestoreTerminal();
    std::string report = "Runtime error " + std::to_string(code) + "\n";
    // Without a file name sysErr is not reported at all.
    if (!file.empty()) {
        report += file + ": " + Describe(code, sysErr) + "\n";
    }
    if (!hint.empty()) report += hint + "\n";
    // Pushes out buffered standard output first, so that the report follows it when both go to the
    // same place.
    std::fflush(stdout);
    std::cerr << report << std::flush;
}

// Does not test for code 0, which would print "Runtime error 0"; callers check the failure first.
void ReportRuntimeError(const RuntimeFailure& failure) {
    ReportRuntimeError(failure.code, failure.file, failure.sysErr, failure.hint);
}

}  // namespace platform
