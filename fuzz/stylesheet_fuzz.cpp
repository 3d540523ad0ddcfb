// The stylesheet reader on arbitrary stylesheets: no crash and no endless
// loop, every address it gives is non-empty, trimmed and names more than
// a fragment, and every reference path made of them is a safe one (begins
// with "/", no "." or ".." segment, no "\", no control character, at most
// 255 characters, never a folder).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/quiet.h"
#include "trawler/stylesheet.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: [", what);
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) {
            std::fprintf(stderr, "\\x%02x", c);
        } else {
            std::fputc(c, stderr);
        }
    }
    std::fprintf(stderr, "]\n");
    std::abort();
}

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void CheckRef(const std::string& ref, bool kept) {
    bool ok = !ref.empty() && ref[0] == '/' && ref.size() <= 255 &&
              ref.find('\\') == std::string::npos && ref.find("/../") == std::string::npos &&
              ref.find("/./") == std::string::npos && !ref.ends_with("/..") &&
              !ref.ends_with("/.") && (!kept || !ref.ends_with("/"));
    if (!ok) Fail("unsafe reference path", ref);
    for (char c : ref) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) Fail("control character in a reference path", ref);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view css(reinterpret_cast<const char*>(data), size);
    for (const trawler::CssUrl& url : trawler::CssUrls(css)) {
        const std::string& v = url.value;
        if (v.empty() || IsCssSpace(v.front()) || IsCssSpace(v.back()) || v.front() == '#')
            Fail("address not trimmed or only a fragment", v);
    }
    trawler::ExclusionList doNotGet;
    doNotGet[0] = "1";
    doNotGet[1] = "x";
    const trawler::ScanResult r = trawler::ExtractCssRefs(css, "/a/b/site.css", doNotGet);
    for (const std::string& ref : r.refs.paths) CheckRef(ref, true);
    for (const trawler::FoundRef& found : r.found) CheckRef(found.path, true);
    for (const std::string& sheet : r.refs.stylesheets) CheckRef(sheet, true);
    return 0;
}
