// Runs a program to its end with standard output and standard error kept
// apart, for the checks on the plain command-line programs (exit code and
// the exact lines on each stream).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Every member has a default, so that a case names only what it sets
// ({.cwd = dir}) without a missing-initialiser warning.
struct RunOptions {
    std::string cwd{};               // empty: the current directory
    std::string input{};             // standard input; /dev/null when empty
    std::vector<std::string> env{};  // extra "NAME=value" entries
    int timeoutMs = 60000;           // killed after this; exitCode -1 then
};

struct RunResult {
    int exitCode = -1;  // 128 + signal when killed by a signal
    std::string out;    // standard output
    std::string err;    // standard error
};

// Starts `program` (a path, no search) with `args`, no shell involved.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

}  // namespace testsupport
