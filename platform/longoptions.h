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

// A size as the tools take it on their command lines and in their
// settings: digits naming a number of bytes above 0, "k" (or "K"), "M" or
// "G" after them counting 1024, 1024² or 1024³, at most 2^62 bytes. False,
// `bytes` untouched, for anything else.
bool ParseByteSize(std::string_view text, long long& bytes);

}  // namespace platform
