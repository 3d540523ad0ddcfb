// "--help" and "--version" on standard output.
#include "platform/longoptions.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// Writes a program's help or version text to standard output, flushed at once, and separately
// turns a size argument with an optional binary unit into bytes; the bool results tell the caller
// whether the argument was accepted.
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

// Leaves `bytes` untouched on failure; "64K" gives 64 * 1024 = 65536.
bool ParseByteSize(std::string_view text, long long& bytes) {
    long long unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
            case 'K':
                unit = 1LL << 10;
                break;
            case 'M':
                unit = 1LL << 20;
                break;
            case 'G':
                unit = 1LL << 30;
                break;
            default:
                break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    // Catches a bare "K", empty once its unit is cut, and a minus sign, which from_chars would
    // accept.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Dividing the limit keeps the product below from overflowing: with G, n may reach 2^32,
    // giving 2^62.
    if (error != std::errc() || end != text.data() + text.size() || n == 0 ||
        n > (1LL << 62) / unit)
        return false;
    bytes = n * unit;
    return true;
}

}  // namespace platform
