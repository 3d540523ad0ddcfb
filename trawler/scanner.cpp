// The reference scanner.
#include "trawler/scanner.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "common/text.h"
#include "platform/console.h"
#include "trawler/log.h"
#include "trawler/references.h"

namespace trawler {
namespace {

constexpr char kEndOfFileMark = 26;

// The document is at its end when nothing but an end-of-file mark is left.
bool AtEnd(std::string_view document, size_t at) {
    return at >= document.size() || (at + 1 == document.size() && document[at] == kEndOfFileMark);
}

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool IsControlPoint(uint32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The character a numeric reference ("#49", "#x31") names, or nothing
// when it is not a valid one (no digits, a non-digit, beyond Unicode, a
// surrogate).
std::optional<uint32_t> NumericReference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10ffff) return std::nullopt;  // also keeps the sum from overflowing
    }
    if (value >= 0xd800 && value <= 0xdfff) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> DecodeCharacterReferences(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        size_t semi = raw.find(';', i + 1);
        if (semi == std::string_view::npos) {
            out += raw.substr(i);
            break;
        }
        std::string_view name = raw.substr(i + 1, semi - i - 1);
        bool known = false;
        for (const auto& [n, c] : kNamed) {
            if (name == n) {
                out += c;
                known = true;
            }
        }
        if (!known) {
            if (std::optional<uint32_t> c = NumericReference(name)) {
                // A control character written as a reference is no part
                // of a real address: the whole value goes.
                if (IsControlPoint(*c)) return std::nullopt;
                AppendUtf8(out, *c);
                known = true;
            }
        }
        if (known) {
            i = semi;
        } else {
            out += '&';  // stays as written
        }
    }
    return out;
}

std::optional<std::string> AttributeValue(std::string_view tag, std::string_view name) {
    size_t p = common::UpperCase(tag).find(common::UpperCase(name));
    if (p == std::string::npos || name.empty()) return std::nullopt;
    std::string_view rest = tag.substr(p + 1);
    size_t eq = rest.find('=');
    if (eq != std::string_view::npos) rest.remove_prefix(eq + 1);
    while (!rest.empty() && IsHtmlSpace(rest.front())) rest.remove_prefix(1);
    std::string_view raw;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        size_t close = rest.find(rest.front(), 1);
        // The value goes on beyond the tag text (a ">" inside it, or a
        // tag cut at its 255th character): what the text holds is not it.
        if (close == std::string_view::npos) return std::nullopt;
        raw = rest.substr(1, close - 1);
    } else {
        size_t end = 0;
        while (end < rest.size() && !IsHtmlSpace(rest[end]) && rest[end] != '>') ++end;
        raw = rest.substr(0, end);
    }
    return DecodeCharacterReferences(raw);
}

namespace {

// The whole file, or nothing when it cannot be read.
std::string ReadDocument(const std::string& fileName) {
    std::string bytes;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return bytes;
    char piece[1 << 16];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
    std::fclose(file);
    return bytes;
}

void Report(const std::vector<FoundRef>& found) {
    for (const FoundRef& ref : found) {
        if (ref.byRobots) {
            con::WriteLn("NOT getting: " + ref.path);
            con::WriteLn("because the site's robots.txt asks so.");
            WriteLog("NOT getting " + ref.path + " because the site's robots.txt asks so.");
        } else if (ref.exclusion == 0) {
            ShowAndLog("found ref: " + ref.path);
        } else {
            con::WriteLn("NOT getting: " + ref.path);
            con::WriteLn("because you told me so.");
            WriteLog("NOT getting " + ref.path + " because you told me so.");
        }
    }
}

}  // namespace

bool RefList::Contains(const std::string& path) const {
    for (const std::string& p : paths) {
        if (p == path) return true;
    }
    return false;
}

std::string ReadTag(std::string_view document, size_t& at) {
    size_t open = document.find('<', at);
    if (open == std::string_view::npos) {
        at = document.size();
        return "";
    }
    size_t close = document.find('>', open + 1);
    if (close == std::string_view::npos) {
        at = document.size();
        return "";
    }
    at = close + 1;
    if (AtEnd(document, at)) return "";
    std::string tag(document.substr(open, close + 1 - open));
    // The text is cut, the closing ">" with it when the tag is that long.
    if (tag.size() > kMaxTagText) tag.resize(kMaxTagText);
    return tag;
}

ScanResult ExtractRefs(std::string_view document, std::string_view docPath, const ScanRule& rule,
                       const ExclusionList& doNotGet, const RobotsRules* robots) {
    ScanResult result;
    const std::string baseDir = BaseDirectory(docPath);
    std::vector<std::string> extensions;
    for (const std::string& e : rule.extensions) extensions.push_back(common::UpperCase(e));
    auto mentionsOne = [&extensions](const std::string& upper) {
        for (const std::string& e : extensions) {
            if (upper.find(e) != std::string::npos) return true;
        }
        return false;
    };

    // A page may hold thousands of references: the duplicate test keeps a
    // set beside the list instead of comparing with every entry.
    std::unordered_set<std::string> seen;
    size_t at = 0;
    for (std::string tag = ReadTag(document, at); !tag.empty(); tag = ReadTag(document, at)) {
        if (result.refs.paths.size() >= rule.capacity) break;
        std::optional<std::string> value = AttributeValue(tag, rule.attribute);
        if (!value || value->empty()) continue;
        std::string upper = common::UpperCase(*value);
        if (!mentionsOne(upper)) continue;
        std::string ref = NormaliseRef(*value, baseDir);
        if (ref.empty()) continue;
        if (int exclusion = ExclusionMatch(ref, doNotGet); exclusion != 0) {
            result.found.push_back(FoundRef{ref, exclusion});
            continue;
        }
        if (robots != nullptr && !RobotsAllow(*robots, ref)) {
            result.found.push_back(FoundRef{ref, 0, true});
            continue;
        }
        if (!seen.insert(ref).second) continue;
        result.found.push_back(FoundRef{ref, 0});
        result.refs.paths.push_back(std::move(ref));
    }
    return result;
}

const std::vector<std::string>& DefaultPictureExtensions() {
    static const std::vector<std::string> kDefault = {".gif", ".jpg"};
    return kDefault;
}

ScanResult ExtractDocRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet, const RobotsRules* robots) {
    return ExtractRefs(document, docPath, ScanRule{"href", {".html", ".htm"}}, doNotGet, robots);
}

ScanResult ExtractPicRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet,
                          const std::vector<std::string>& pictureExts, const RobotsRules* robots) {
    ScanResult pictures =
        ExtractRefs(document, docPath, ScanRule{"src", pictureExts}, doNotGet, robots);
    ScanResult background =
        ExtractRefs(document, docPath, ScanRule{"background", pictureExts, 1}, doNotGet, robots);
    pictures.refs.paths.push_back(background.refs.paths.empty() ? "" : background.refs.paths[0]);
    pictures.found.insert(pictures.found.end(), background.found.begin(), background.found.end());
    return pictures;
}

RefList ScanDocRefs(const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet, const RobotsRules* robots) {
    ScanResult result = ExtractDocRefs(ReadDocument(fileName), docPath, doNotGet, robots);
    Report(result.found);
    return std::move(result.refs);
}

RefList ScanPicRefs(const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet, const std::vector<std::string>& pictureExts,
                    const RobotsRules* robots) {
    ScanResult result =
        ExtractPicRefs(ReadDocument(fileName), docPath, doNotGet, pictureExts, robots);
    Report(result.found);
    return std::move(result.refs);
}

}  // namespace trawler
