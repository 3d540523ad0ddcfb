// Starting a program and waiting for its end.
//
// The child is started with posix_spawn: no shell, no search path (the
// program path is used as given), arguments as a list. Its standard input
// is /dev/null; its standard output and standard error come back through
// one pipe and are handed to `onOutput` as they arrive, one line at a time
// (without the line end; a last line without line end is handed on too).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ExecResult {
    int error = 0;     // error number (errors.h) when the child could not start
    int exitCode = 0;  // the child's exit code (128 + signal when killed)
};

ExecResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::function<void(std::string_view line)>& onOutput);

// Sends SIGTERM to every child that RunProgram waits for, on any thread.
void StopRunningChild();

}  // namespace platform
