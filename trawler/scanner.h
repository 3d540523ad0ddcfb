// The reference scanner: goes through a fetched document tag by tag and
// collects the references to documents ("href" naming one of the document
// endings, ".html"/".htm" unless the settings give others or take every
// link) and pictures ("src" and "background" naming one of the picture
// endings, ".gif"/".jpg" unless the settings give others).
//
// Of HTML the scanner knows that a tag runs from "<" to ">", that an
// attribute's value follows the first "=" after its name, and how a
// browser reads that value: quoted or bare, with character references.
//
// With page requisites on, the picture scan also takes what a browser
// loads to show the document whatever its ending (stylesheets, scripts,
// icons, preloads and manifests, every "srcset" candidate, embedded
// objects, audio, video and their sources, tracks and posters, image
// buttons, and what the document's own CSS names in <style> elements and
// "style" attributes), finding attributes by their whole name as a
// browser does; and frames naming a document count as links.
//
// ExtractRefs is the whole scan on the document's bytes, with no I/O: what
// it found and what it left out (and why) come back as data, which
// scanreport.h reads from a fetched file and reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "trawler/references.h"
#include "trawler/robots.h"

namespace trawler {

// The reference paths of one document in the order found; an entry the
// crawl decides against is emptied, not removed, so that every entry
// keeps its number.
struct RefList {
    std::vector<std::string> paths;
    // Paths named as stylesheets (by <link rel=stylesheet> or "@import"):
    // what they name in turn is followed once they are fetched.
    std::unordered_set<std::string> stylesheets{};

    int Count() const { return static_cast<int>(paths.size()); }
    bool Contains(const std::string& path) const;
    // Named as a stylesheet, or its path (query aside) ends in ".css".
    bool IsStylesheet(const std::string& path) const;
};

// Real tags stay far below this (a picture with a long "srcset" and
// "sizes" takes a few hundred characters); a longer one is hostile.
constexpr size_t kMaxTagText = 64 * 1024;
constexpr size_t kUnlimited = static_cast<size_t>(-1);

// The next tag of `document` from `at` on, from "<" up to and including
// ">", whole; `at` moves behind it. A tag longer than kMaxTagText is
// passed over. "" at the end of the document (also for a complete tag
// that is the very last thing in it, an end-of-file mark after it
// counting as nothing).
std::string ReadTag(std::string_view document, size_t& at);

// The value of the first occurrence of `name` (letter case ignored) in
// `tag`, as a browser reads it: a value in double or single quotes runs to
// the matching quote, a bare one ends at white space or ">", and character
// references are decoded. Nothing when the tag does not name the attribute,
// when a quoted value runs on beyond the tag text, or when a reference
// names a control character.
std::optional<std::string> AttributeValue(std::string_view tag, std::string_view name);

// The value of the attribute called `name` (letter case ignored) in
// `tag`, found by its whole name among the tag's attributes as a browser
// parses them ("src" is not "srcset", and a name inside another
// attribute's quoted value is none), read and decoded as AttributeValue
// reads it; "" for an attribute without "=". The first of equal names
// counts.
std::optional<std::string> NamedAttribute(std::string_view tag, std::string_view name);

// The tag's name in lower case ("img" for "<IMG SRC=x>").
std::string TagName(std::string_view tag);

// The addresses of a "srcset" value in order: each candidate is an
// address, then optional descriptors ("2x", "640w"), candidates separated
// by commas; a comma inside an address (as in "data:" ones) stays in it.
std::vector<std::string> SrcsetUrls(std::string_view srcset);
// The same addresses as places in `srcset`: [begin, end) of each.
std::vector<std::pair<size_t, size_t>> SrcsetSpans(std::string_view srcset);

// `raw` with "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#N;" and
// "&#xN;" decoded (UTF-8); an unknown or invalid reference stays as
// written. Nothing when a reference names a control character or NUL.
std::optional<std::string> DecodeCharacterReferences(std::string_view raw);

// How a scan finds its attribute in a tag: anywhere in the tag text (the
// first occurrence of the name, inside another name or value too), or by
// its whole name among the tag's attributes.
enum class NameMatch { Anywhere, WholeName };

// What the site's settings change in a scan.
struct SiteRefs {
    // The endings that make an "href" (or a frame) a link, as today's
    // default; with `anyDocument`, every one that names the site is.
    std::vector<std::string> documentExts = {".html", ".htm"};
    bool anyDocument = false;
    // The site's "host[:port]" when its full addresses are references to
    // it; "" leaves every full address out.
    std::string ownServer;
};

// What a tag yields besides its attribute: nothing; the "src" of a <frame>
// or <iframe> when it passes the same ending test; or the tag's page
// requisites, whatever their ending.
enum class TagExtras { None, Frames, Requisites };

// Whether a value must mention one of the endings, or is taken whatever
// its ending (a link of "DOCUMENTS any").
enum class Endings { Decide, Any };

// What to look for: tags naming `attribute` whose value mentions one of
// `extensions` (letter case ignored), at most `capacity` of them kept.
// With Endings::Any, every value of a tag that can link to a page is
// taken: not a <base>, nor a <link> to what the page loads (stylesheets,
// icons, preloads and the like, the requisites' business).
struct ScanRule {
    std::string_view attribute;
    std::vector<std::string> extensions;
    size_t capacity = kUnlimited;
    NameMatch match = NameMatch::Anywhere;
    TagExtras extras = TagExtras::None;
    Endings endings = Endings::Decide;
};

// Whether documents bring their page requisites along (REQUISITES).
enum class Requisites { Off, On };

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

// What a candidate value of a scan is: a reference found by its ending;
// a link taken whatever its ending (but never one naming only a fragment
// or nothing: that is the document itself); a page requisite, taken
// whatever its ending (but never a folder, which no file can stand for);
// or a requisite that is a stylesheet.
enum class Wanted { ByEnding, Link, Requisite, Stylesheet };

// Makes reference paths of a scan's candidate values one at a time:
// normalised against the folder of the document that names them, kept
// out by the exclusion list or robots.txt (each meeting reported), each
// path kept once. The document scan and the stylesheet scan share it.
// `ownServer` as in SiteRefs.
struct RefSieve {
    std::string baseDir;
    const ExclusionList& doNotGet;
    const RobotsRules* robots = nullptr;
    std::string ownServer{};
    std::string docName{};  // for a value that is a query alone
    ScanResult result{};
    std::unordered_set<std::string> seen{};
};
void Sift(RefSieve& sieve, std::string_view value, Wanted wanted);

// The references of `document`, normalised against `docPath` and passed
// through `doNotGet`, then through `robots` when it is given.
ScanResult ExtractRefs(std::string_view document, std::string_view docPath, const ScanRule& rule,
                       const ExclusionList& doNotGet, const RobotsRules* robots = nullptr,
                       std::string_view ownServer = {});

// The links of a document, and its pictures: the "src" pictures (with
// requisites on, the page requisites among them in document order), then
// one entry for the first background picture (empty when there is none),
// so the list is always one longer than the number of the others. A
// picture is a value that mentions one of `pictureExts`.
ScanResult ExtractDocRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet, const RobotsRules* robots = nullptr,
                          Requisites requisites = Requisites::Off, const SiteRefs& site = {});
ScanResult ExtractPicRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet,
                          const std::vector<std::string>& pictureExts = DefaultPictureExtensions(),
                          const RobotsRules* robots = nullptr,
                          Requisites requisites = Requisites::Off, const SiteRefs& site = {});
// The frames of a document that are links (<frame> and <iframe> naming a
// document, as the link scan with requisites on takes them), in order.
ScanResult ExtractFrameRefs(std::string_view document, std::string_view docPath,
                            const ExclusionList& doNotGet, const RobotsRules* robots = nullptr,
                            const SiteRefs& site = {});

// A code point appended as UTF-8 (shared with the stylesheet scan).
void AppendUtf8(std::string& out, uint32_t c);

}  // namespace trawler
