// Error numbers and the run-time error report.
//
// The programs report failures with the error numbers of the system they
// were first written for; this module is the one place where an errno
// becomes such a number:
//   2   file not found        (ENOENT on the file itself)
//   3   path not found        (ENOENT on a missing directory part, ENOTDIR)
//   5   access denied         (EACCES, EPERM, EROFS, EISDIR, EEXIST)
//   17  not the same device   (EXDEV)
//   112 disk full             (ENOSPC)
// Any other errno is passed through unchanged.
#pragma once

#include <string>

#include "platform/lifecycle.h"

namespace platform {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNotSameDevice = 17;
constexpr int kDiskFull = 112;
// Run-time error numbers of record and text files.
constexpr int kReadPastEnd = 100;
constexpr int kWriteFailed = 101;

// Maps errno `err` met while working on `path` to the error number above.
// ENOENT is told apart by looking at whether `path`'s directory exists.
int ErrorNumber(int err, const std::string& path);

// A run-time error met below a program's main and carried up to it, where
// the program ends with the report (ReportRuntimeError) and exit code
// `code`. A code of 0 is no failure.
struct [[nodiscard]] RuntimeFailure {
    int code = 0;
    std::string file;
    int sysErr = 0;
    std::string hint;
    explicit operator bool() const { return code != 0; }
};

// The run-time I/O error report, made by a program's main (or what it
// hands the failure to) before it exits with code N: restores the
// terminal, writes "Runtime error N" on standard error, then (when `file`
// is not empty) a line "<file>: <system description of sysErr>", then
// `hint` when given (one line telling the user how to mend it).
void ReportRuntimeError(int code, const std::string& file = "", int sysErr = 0,
                        const std::string& hint = "");
void ReportRuntimeError(const RuntimeFailure& failure);

// What an error number above means, in words ("access denied"); "error N"
// for a number passed through.
std::string ErrorNumberText(int code);

// The number of a failed write: its own when it has one (a full disk is
// 112), the plain write failure (101) for anything else.
int WriteErrorNumber(int err, const std::string& path);

}  // namespace platform
