// The stylesheet reader on arbitrary stylesheets: no crash and no endless
// loop, every address it gives is non-empty, trimmed and names more than
// a fragment, and every reference path made of them is a safe one (begins
// with "/", no "." or ".." segment, no "\", no control character, at most
// 255 characters, never a folder).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/quiet.h"
#include "trawler/stylesheet.h"

namespace {

using fuzz::Fail;

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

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
    for (const std::string& ref : r.refs.paths) fuzz::CheckReferencePath(ref, false);
    for (const trawler::FoundRef& found : r.found) fuzz::CheckReferencePath(found.path, false);
    for (const std::string& sheet : r.refs.stylesheets) fuzz::CheckReferencePath(sheet, false);
    return 0;
}
