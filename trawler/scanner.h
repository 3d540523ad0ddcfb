// The reference scanner: goes through a fetched document tag by tag and
// collects the references to documents ("href" naming ".html"/".htm") and
// pictures ("src" and "background" naming one of the picture endings,
// ".gif"/".jpg" unless the settings give others).
//
// Of HTML the scanner knows that a tag runs from "<" to ">", that an
// attribute's value follows the first "=" after its name, and how a
// browser reads that value: quoted or bare, with character references.
//
// ExtractRefs is the whole scan on the document's bytes, with no I/O; the
// Scan... functions read the fetched file and report what was found.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trawler/references.h"
#include "trawler/robots.h"

namespace trawler {

// The reference paths of one document in the order found; an entry the
// crawl decides against is emptied, not removed, so that every entry
// keeps its number.
struct RefList {
    std::vector<std::string> paths;

    int Count() const { return static_cast<int>(paths.size()); }
    bool Contains(const std::string& path) const;
};

constexpr size_t kMaxTagText = 255;
constexpr size_t kUnlimited = static_cast<size_t>(-1);

// The next tag of `document` from `at` on, from "<" up to and including
// ">", its first 255 characters kept; `at` moves behind it. "" at the end
// of the document (also for a complete tag that is the very last thing in
// it, an end-of-file mark after it counting as nothing).
std::string ReadTag(std::string_view document, size_t& at);

// The value of the first occurrence of `name` (letter case ignored) in
// `tag`, as a browser reads it: a value in double or single quotes runs to
// the matching quote, a bare one ends at white space or ">", and character
// references are decoded. Nothing when the tag does not name the attribute,
// when a quoted value runs on beyond the tag text, or when a reference
// names a control character.
std::optional<std::string> AttributeValue(std::string_view tag, std::string_view name);

// `raw` with "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#N;" and
// "&#xN;" decoded (UTF-8); an unknown or invalid reference stays as
// written. Nothing when a reference names a control character or NUL.
std::optional<std::string> DecodeCharacterReferences(std::string_view raw);

// What to look for: tags naming `attribute` whose value mentions one of
// `extensions` (letter case ignored), at most `capacity` of them kept.
struct ScanRule {
    std::string_view attribute;
    std::vector<std::string> extensions;
    size_t capacity = kUnlimited;
};

// The picture endings when the settings name none.
const std::vector<std::string>& DefaultPictureExtensions();

// One reference in the order the scan met it: kept, or kept out by
// exclusion pattern number `exclusion` or by the site's robots.txt (each
// such meeting is one entry).
struct FoundRef {
    std::string path;
    int exclusion = 0;
    bool byRobots = false;
};

struct ScanResult {
    RefList refs;                 // the kept ones, each once
    std::vector<FoundRef> found;  // kept and excluded, for the report
};

// The references of `document`, normalised against `docPath` and passed
// through `doNotGet`, then through `robots` when it is given.
ScanResult ExtractRefs(std::string_view document, std::string_view docPath, const ScanRule& rule,
                       const ExclusionList& doNotGet, const RobotsRules* robots = nullptr);

// The links of a document, and its pictures: the "src" pictures, then one
// entry for the first background picture (empty when there is none), so
// the list is always one longer than the number of "src" pictures. A
// picture is a value that mentions one of `pictureExts`.
ScanResult ExtractDocRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet, const RobotsRules* robots = nullptr);
ScanResult ExtractPicRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet,
                          const std::vector<std::string>& pictureExts = DefaultPictureExtensions(),
                          const RobotsRules* robots = nullptr);

// The same on the fetched file `fileName`; each new reference is
// announced in the current window and in the log, each exclusion too. A
// file that cannot be read yields no references (and still the
// background entry of the pictures).
RefList ScanDocRefs(const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet, const RobotsRules* robots = nullptr);
RefList ScanPicRefs(const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet,
                    const std::vector<std::string>& pictureExts = DefaultPictureExtensions(),
                    const RobotsRules* robots = nullptr);

}  // namespace trawler
