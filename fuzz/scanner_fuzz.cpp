// The tag reader and the reference scanner on arbitrary documents, with
// today's rules and with every link and full addresses of the own server
// taken: no crash, every tag bounded, and every reference kept is a safe
// reference path (begins with "/", no "." or ".." segment and no "\"
// before its query, no control character, at most 255 characters).
//
// The same input also writes a value that names another site (a scheme,
// or "//" and its backslash spellings) in one of the forms a browser
// reads as that (quoted or bare, blanks and control characters around
// it, tabs and line ends inside it, its characters written as character
// references) with arbitrary bytes after it: the scanner must keep
// nothing of it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/quiet.h"
#include "trawler/scanner.h"

namespace {

using fuzz::Fail;

void CheckRef(const std::string& ref) {
    if (!ref.empty()) fuzz::CheckReferencePath(ref, true);
}

// The input's bytes one by one, zeros once they are used up.
struct Bytes {
    std::string_view data;
    size_t at = 0;
    unsigned char Next() { return at < data.size() ? static_cast<unsigned char>(data[at++]) : 0; }
    std::string_view Rest() { return at < data.size() ? data.substr(at) : std::string_view(); }
};

// `c` as a character reference, decimal or hexadecimal.
std::string Reference(unsigned char c, bool hex) {
    char text[16];
    std::snprintf(text, sizeof text, hex ? "&#x%X;" : "&#%d;", c);
    return text;
}

// A value naming another site, written in the form the bytes choose; ""
// when it cannot stand in `quote` (0 for a bare value).
std::string OtherSiteValue(Bytes& in, char quote) {
    static constexpr std::string_view kSchemeChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    static constexpr std::string_view kSlashes[] = {"//", "\\\\", "/\\", "\\/"};
    std::string start;
    unsigned char kind = in.Next();
    if (kind % 3 == 0) {
        start = kSlashes[(kind / 3) % 4];
    } else {
        start += kSchemeChars[in.Next() % 52];  // a letter first
        for (int n = in.Next() % 12; n > 0; --n)
            start += kSchemeChars[in.Next() % kSchemeChars.size()];
        start += ':';
        std::string lower;
        for (char c : start) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        // "http:" alone names this site; with "//" it names another.
        if (lower == "http:") start += kSlashes[in.Next() % 4];
    }

    std::string value;
    // Blanks and control characters before it; in a bare value only those
    // that do not end it.
    static constexpr std::string_view kAround = " \t\r\n\x01\x1f\x0c\x7f";
    for (int n = in.Next() % 4; n > 0; --n) {
        char c = kAround[in.Next() % kAround.size()];
        if (quote == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x0c'))
            c = '\x01';
        value += c;
    }
    // Its characters plain, as references, or with a tab or line end
    // between them (quoted only).
    for (char c : start) {
        unsigned char how = in.Next();
        if (how % 5 == 1) {
            value += Reference(static_cast<unsigned char>(c), how & 8);
        } else if (how % 5 == 2 && quote != 0) {
            value += "\t\r\n"[(how / 5) % 3];
            value += c;
        } else {
            value += c;
        }
    }
    // The rest of the input after it, without what would end the value.
    for (char c : in.Rest().substr(0, 200)) {
        if (c == '>' || (quote != 0 && c == quote)) continue;
        if (quote == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x0c'))
            continue;
        value += c;
    }
    return value;
}

void CheckOtherSite(std::string_view data) {
    Bytes in{data};
    const char quote = "\0\"'"[in.Next() % 3];
    const std::string value = OtherSiteValue(in, quote);
    const std::string q = quote == 0 ? "" : std::string(1, quote);
    trawler::ExclusionList doNotGet;
    doNotGet[0] = "0";
    // One tag per document: the bytes after the value may spell another
    // attribute's name, which a tag of that attribute would then find.
    const trawler::ScanRule rules[] = {{"href", {".html", ".htm"}},
                                       {"src", {".gif", ".jpg"}},
                                       {"background", {".gif", ".jpg"}, 1}};
    for (const trawler::ScanRule& rule : rules) {
        const std::string document =
            "<x " + std::string(rule.attribute) + "=" + q + value + rule.extensions[0] + q + ">\n";
        const trawler::ScanResult r = trawler::ExtractRefs(document, "/a/doc.html", rule, doNotGet);
        if (!r.found.empty()) Fail("reference to another site kept", r.found[0].path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    // The tags, one by one.
    size_t at = 0;
    for (std::string tag = trawler::ReadTag(document, at); !tag.empty();
         tag = trawler::ReadTag(document, at)) {
        if (tag.size() > trawler::kMaxTagText) std::abort();
    }
    // The whole scan, as the robot does it, against a document deep in the
    // site; every path met is checked, the excluded ones too.
    trawler::ExclusionList doNotGet;
    doNotGet[0] = "1";
    doNotGet[1] = "x";
    const auto on = trawler::Requisites::On;
    // Every link taken, full addresses of the own server too.
    trawler::SiteRefs site;
    site.anyDocument = true;
    site.ownServer = "own.example:8080";
    const auto pictureExts = trawler::DefaultPictureExtensions();
    for (const trawler::ScanResult& r :
         {trawler::ExtractDocRefs(document, "/a/b/doc.html", doNotGet),
          trawler::ExtractPicRefs(document, "/a/b/doc.html", doNotGet),
          trawler::ExtractDocRefs(document, "/a/b/doc.html", doNotGet, nullptr, on),
          trawler::ExtractPicRefs(document, "/a/b/doc.html", doNotGet, pictureExts, nullptr, on),
          trawler::ExtractDocRefs(document, "/a/b/doc.html", doNotGet, nullptr, on, site),
          trawler::ExtractPicRefs(document, "/a/b/doc.html", doNotGet, pictureExts, nullptr, on,
                                  site),
          trawler::ExtractFrameRefs(document, "/a/b/doc.html", doNotGet, nullptr, site)}) {
        for (const std::string& ref : r.refs.paths) CheckRef(ref);
        for (const trawler::FoundRef& found : r.found) CheckRef(found.path);
    }
    CheckOtherSite(document);
    return 0;
}
