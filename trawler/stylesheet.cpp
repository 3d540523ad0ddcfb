// The addresses a stylesheet names.
#include "trawler/stylesheet.h"

#include <cstdint>
#include <optional>

#include "trawler/scanner.h"

namespace trawler {
namespace {

constexpr uint32_t kReplacement = 0xfffd;

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A character that may stand in a name: "url(" or "@import" directly
// behind one is part of a longer name, not the function or the rule.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool StartsWithWord(std::string_view css, size_t at, std::string_view lowerWord) {
    if (css.size() - at < lowerWord.size()) return false;
    for (size_t k = 0; k < lowerWord.size(); ++k) {
        char c = css[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[k]) return false;
    }
    return true;
}

// The escape behind the "\" at `at` - 1 (up to six hex digits and one
// blank, or one character), appended to `out`; `at` moves behind it.
void ReadEscape(std::string_view css, size_t& at, std::string& out) {
    if (at >= css.size()) {
        AppendUtf8(out, kReplacement);
        return;
    }
    if (!IsHexDigit(css[at])) {
        out += css[at++];
        return;
    }
    uint32_t value = 0;
    for (int digits = 0; digits < 6 && at < css.size() && IsHexDigit(css[at]); ++digits)
        value = value * 16 + HexValue(css[at++]);
    if (at < css.size() && IsCssSpace(css[at])) {
        // "\r\n" counts as one blank.
        if (css[at] == '\r' && at + 1 < css.size() && css[at + 1] == '\n') ++at;
        ++at;
    }
    if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        value = kReplacement;
    AppendUtf8(out, value);
}

// The string whose quote stands at `at`; `at` moves behind it. Nothing
// when a line end breaks it (a browser drops such a string).
std::optional<std::string> ReadString(std::string_view css, size_t& at) {
    const char quote = css[at++];
    std::string value;
    while (at < css.size()) {
        const char c = css[at++];
        if (c == quote) return value;
        if (c == '\n' || c == '\r' || c == '\f') {
            --at;
            return std::nullopt;
        }
        if (c != '\\') {
            value += c;
        } else if (at < css.size() && (css[at] == '\n' || css[at] == '\r' || css[at] == '\f')) {
            // A line end behind "\" continues the string.
            if (css[at] == '\r' && at + 1 < css.size() && css[at + 1] == '\n') ++at;
            ++at;
        } else if (at < css.size()) {
            ReadEscape(css, at, value);
        }
    }
    return value;  // the end of the stylesheet ends the string
}

void SkipSpace(std::string_view css, size_t& at) {
    while (at < css.size() && IsCssSpace(css[at])) ++at;
}

// Blanks and comments, between "@import" and its address.
void SkipSpaceAndComments(std::string_view css, size_t& at) {
    while (true) {
        SkipSpace(css, at);
        if (css.substr(at, 2) != "/*") return;
        size_t end = css.find("*/", at + 2);
        at = end == std::string_view::npos ? css.size() : end + 2;
    }
}

// A broken "url(": its remnant up to the ")" that ends it is skipped, an
// escaped ")" not counting.
void SkipBrokenUrl(std::string_view css, size_t& at) {
    while (at < css.size()) {
        const char c = css[at++];
        if (c == ')') return;
        if (c == '\\' && at < css.size()) ++at;
    }
}

// The address of a "url(" whose "(" lies before `at`; `at` moves behind
// its ")". Nothing when the browser would read it as broken.
std::optional<std::string> ReadUrl(std::string_view css, size_t& at) {
    SkipSpace(css, at);
    if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
        std::optional<std::string> value = ReadString(css, at);
        SkipSpace(css, at);
        // The end of the stylesheet closes the "url(" as well.
        if (value && (at == css.size() || css[at] == ')')) {
            if (at < css.size()) ++at;
            return value;
        }
        SkipBrokenUrl(css, at);
        return std::nullopt;
    }
    std::string value;
    while (at < css.size()) {
        const char c = css[at++];
        if (c == ')') return value;
        if (IsCssSpace(c)) {
            SkipSpace(css, at);
            if (at < css.size() && css[at] == ')') {
                ++at;
                return value;
            }
            SkipBrokenUrl(css, at);
            return std::nullopt;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'' || c == '(' || u < 0x20 || u == 0x7f) {
            SkipBrokenUrl(css, at);
            return std::nullopt;
        }
        if (c == '\\') {
            if (at < css.size() && (css[at] == '\n' || css[at] == '\r' || css[at] == '\f')) {
                SkipBrokenUrl(css, at);
                return std::nullopt;
            }
            ReadEscape(css, at, value);
        } else {
            value += c;
        }
    }
    return value;  // the end of the stylesheet closes it
}

// Blanks around an address are no part of it.
std::string Trimmed(const std::string& value) {
    size_t first = 0, last = value.size();
    while (first < last && IsCssSpace(value[first])) ++first;
    while (last > first && IsCssSpace(value[last - 1])) --last;
    return value.substr(first, last - first);
}

void Keep(std::vector<CssUrl>& urls, const std::optional<std::string>& value, bool import,
          size_t begin, size_t end) {
    if (!value) return;
    std::string address = Trimmed(*value);
    if (address.empty() || address.front() == '#') return;
    urls.push_back(CssUrl{std::move(address), import, begin, end});
}

}  // namespace

std::vector<CssUrl> CssUrls(std::string_view css) {
    std::vector<CssUrl> urls;
    size_t at = 0;
    while (at < css.size()) {
        const char c = css[at];
        if (css.substr(at, 2) == "/*") {
            size_t end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            ReadString(css, at);  // a plain string names nothing
        } else if (c == '\\') {
            at += 2;  // an escaped character of a name
        } else if (c == '@' && StartsWithWord(css, at + 1, "import") &&
                   (at + 7 >= css.size() || !IsNameChar(css[at + 7]))) {
            at += 7;
            SkipSpaceAndComments(css, at);
            const size_t begin = at;
            if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
                std::optional<std::string> value = ReadString(css, at);
                Keep(urls, value, true, begin, at);
            } else if (StartsWithWord(css, at, "url(")) {
                at += 4;
                std::optional<std::string> value = ReadUrl(css, at);
                Keep(urls, value, true, begin, at);
            }
        } else if (StartsWithWord(css, at, "url(") && (at == 0 || !IsNameChar(css[at - 1]))) {
            const size_t begin = at;
            at += 4;
            std::optional<std::string> value = ReadUrl(css, at);
            Keep(urls, value, false, begin, at);
        } else {
            ++at;
        }
    }
    return urls;
}

ScanResult ExtractCssRefs(std::string_view css, std::string_view sheetPath,
                          const ExclusionList& doNotGet, const RobotsRules* robots,
                          std::string_view ownServer) {
    RefSieve sieve{BaseDirectory(sheetPath), doNotGet, robots, std::string(ownServer),
                   DocumentName(sheetPath)};
    for (const CssUrl& url : CssUrls(css))
        Sift(sieve, url.value, url.import ? Wanted::Stylesheet : Wanted::Requisite);
    return std::move(sieve.result);
}

}  // namespace trawler
