// "--help" and "--version" on standard output.
#include "platform/longoptions.h"

#include <cstdio>
#include <string>

namespace platform {
namespace {

void Put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void WriteHelp(const ProgramText& program) { Put(program.help); }

void WriteVersion(const ProgramText& program) {
    Put(std::string(program.name) + " " + std::string(program.version) + "\n");
}

bool AnswerLongOption(std::string_view arg, const ProgramText& program) {
    if (arg == "--help") {
        WriteHelp(program);
        return true;
    }
    if (arg == "--version") {
        WriteVersion(program);
        return true;
    }
    return false;
}

}  // namespace platform
