#include "common/text.h"

#include <limits>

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

int32_t TextToInt(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    // Digits must reach the end of the text; the magnitude is collected
    // wider than int32 so that -2147483648 still fits.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(value);
}

std::string Cut(std::string_view text, size_t capacity) {
    return std::string(text.substr(0, capacity));
}

void SplitPath(std::string_view path, std::string& dir, std::string& name) {
    size_t p = path.find_last_of("/\\");
    if (p == std::string_view::npos) return;
    dir = std::string(path.substr(0, p + 1));
    name = std::string(path.substr(p + 1));
}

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
