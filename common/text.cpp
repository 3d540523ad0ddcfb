/*
 * Converts and takes apart short texts: blanks, letter case, whole numbers and paths. The
 * functions keep no state and hand back new strings, except SplitPath, which fills its caller's.
 * TextToInt is ParseInt with a default, so both accept the same spellings. The path functions take
 * both separators, without ToSlashes having to run first.
 */
#include "common/text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace common {

std::string StripBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\t') out.push_back(c);
    }
    size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : out.substr(start);
}

std::string TwoDigits(int32_t n) {
    std::string text = std::to_string(n);
    return text.size() == 1 ? "0" + text : text;
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::optional<int32_t> ParseInt(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    // The sign is taken here, not by from_chars: it would take a "-" but
    // no "+", and the magnitude of -2147483648 does not fit an int32.
    bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
    uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, magnitude);
    // The empty test covers a sign alone. Reading into an unsigned number makes from_chars refuse
    // a second sign, as in "+-5".
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    // The negative side reaches one further: 2147483648 passes with a "-" and is refused without
    // one.
    if (magnitude > (negative ? kMax + 1 : kMax)) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
}

std::string ToSlashes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

int32_t TextToInt(std::string_view text) { return ParseInt(text).value_or(0); }

std::string Cut(std::string_view text, size_t capacity) {
    return std::string(text.substr(0, capacity));
}

// `path` must not be a view of `dir`, which is replaced before the name is taken from `path`.
// "a/b.htm" gives "a/" and "b.htm".
void SplitPath(std::string_view path, std::string& dir, std::string& name) {
    size_t p = path.find_last_of("/\\");
    if (p == std::string_view::npos) return;
    dir = std::string(path.substr(0, p + 1));
    name = std::string(path.substr(p + 1));
}

// Levels are collected longest first and turned round at the end: "/a/b" gives "a/b", then "a",
// and answers a, a/b. A separator at the end stays in its own level, so "a/" gives a, a/.
std::vector<std::string> PathPrefixes(std::string_view path) {
    // A leading separator would make the first level the root of the file
    // system; the levels are always taken below the base directory.
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) path.remove_prefix(1);
    std::vector<std::string> levels;
    std::string_view level = path;
    for (;;) {
        if (!level.empty()) levels.emplace_back(level);
        size_t p = level.find_last_of("/\\");
        if (p == std::string_view::npos) break;
        level = level.substr(0, p);
    }
    return {levels.rbegin(), levels.rend()};
}

}  // namespace common
