// The reference scanner.
#include "trawler/scanner.h"

#include <cstdio>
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

// The value of the first occurrence of `attribute` (upper case) in `tag`,
// or "" when the tag does not name it.
std::string AttributeValue(const std::string& tag, const std::string& attribute) {
    size_t p = common::UpperCase(tag).find(attribute);
    if (p == std::string::npos) return "";
    std::string rest = tag.substr(p + 1);
    size_t eq = rest.find('=');
    if (eq != std::string::npos) rest.erase(0, eq + 1);
    std::string value = common::StripBlanks(rest);
    size_t blank = value.find(' ');
    if (blank != std::string::npos) value.erase(blank);
    size_t close = value.find('>');
    if (close != std::string::npos) value.erase(close);
    return value;
}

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
        if (ref.exclusion == 0) {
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
                       const ExclusionList& doNotGet) {
    ScanResult result;
    const std::string baseDir = BaseDirectory(docPath);
    const std::string name = common::UpperCase(rule.attribute);
    const std::string e1 = common::UpperCase(rule.ext1);
    const std::string e2 = common::UpperCase(rule.ext2);

    // A page may hold thousands of references: the duplicate test keeps a
    // set beside the list instead of comparing with every entry.
    std::unordered_set<std::string> seen;
    size_t at = 0;
    for (std::string tag = ReadTag(document, at); !tag.empty(); tag = ReadTag(document, at)) {
        if (result.refs.paths.size() >= rule.capacity) break;
        std::string value = AttributeValue(tag, name);
        if (value.empty()) continue;
        std::string upper = common::UpperCase(value);
        if (upper.find(e1) == std::string::npos && upper.find(e2) == std::string::npos) continue;
        std::string ref = NormaliseRef(value, baseDir);
        if (ref.empty()) continue;
        if (int exclusion = ExclusionMatch(ref, doNotGet); exclusion != 0) {
            result.found.push_back(FoundRef{ref, exclusion});
            continue;
        }
        if (!seen.insert(ref).second) continue;
        result.found.push_back(FoundRef{ref, 0});
        result.refs.paths.push_back(std::move(ref));
    }
    return result;
}

ScanResult ExtractDocRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet) {
    return ExtractRefs(document, docPath, ScanRule{"href", ".html", ".htm"}, doNotGet);
}

ScanResult ExtractPicRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet) {
    ScanResult pictures = ExtractRefs(document, docPath, ScanRule{"src", ".gif", ".jpg"}, doNotGet);
    ScanResult background =
        ExtractRefs(document, docPath, ScanRule{"background", ".gif", ".jpg", 1}, doNotGet);
    pictures.refs.paths.push_back(background.refs.paths.empty() ? "" : background.refs.paths[0]);
    pictures.found.insert(pictures.found.end(), background.found.begin(), background.found.end());
    return pictures;
}

RefList ScanDocRefs(const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet) {
    ScanResult result = ExtractDocRefs(ReadDocument(fileName), docPath, doNotGet);
    Report(result.found);
    return std::move(result.refs);
}

RefList ScanPicRefs(const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet) {
    ScanResult result = ExtractPicRefs(ReadDocument(fileName), docPath, doNotGet);
    Report(result.found);
    return std::move(result.refs);
}

}  // namespace trawler
