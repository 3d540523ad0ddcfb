// Runs a piece of the common code in a child process, the way a program
// runs it: console and keyboard set up, standard output and standard error
// captured (not a terminal, so the console writes plain lines), keys read
// from a file. The child ends through the platform's exit.
#pragma once

#include <functional>
#include <string>

namespace commontest {

struct ChildResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `body` in a child whose current directory is `dir` and whose
// keyboard input is `keys`.
ChildResult RunInChild(const std::string& dir, const std::string& keys,
                       const std::function<void()>& body);

}  // namespace commontest
