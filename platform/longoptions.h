// The usual "--help" and "--version" of a command-line tool, answered the
// same way by every program: the text on standard output, nothing else
// drawn, and the caller ends with exit code 0.
#pragma once

#include <string_view>

namespace platform {

struct ProgramText {
    std::string_view name;     // "--version" answers "<name> <version>"
    std::string_view version;  // from platform/version.h
    std::string_view help;     // the whole "--help" text, line ends included
};

// Writes the help text, flushed.
void WriteHelp(const ProgramText& program);

// Writes "<name> <version>" and a line end, flushed.
void WriteVersion(const ProgramText& program);

// When `arg` is "--help" or "--version", writes its answer and returns
// true; any other argument writes nothing and returns false.
bool AnswerLongOption(std::string_view arg, const ProgramText& program);

}  // namespace platform
