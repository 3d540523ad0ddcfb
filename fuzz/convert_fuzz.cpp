// The conversion for reading from the disk on arbitrary pages and
// stylesheets: no crash and no endless loop, the places the stylesheet
// reader gives lie in order inside the stylesheet, and text without a tag
// or an address comes back as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/quiet.h"
#include "trawler/convert.h"
#include "trawler/references.h"
#include "trawler/stylesheet.h"

namespace {

using fuzz::Fail;

// Half of all objects are held, by a digest of their path; those are
// their own files.
trawler::MirrorView Mirror() {
    auto fileOf = [](const std::string& path) -> std::optional<std::string> {
        if (trawler::Fnv1a64(path) % 2 == 0) return std::nullopt;
        const trawler::LocalPlace place =
            trawler::LocalPlaceOf("", path, trawler::ObjectKind::Document);
        return place.relDir.empty() ? place.name : place.relDir + "/" + place.name;
    };
    return trawler::MirrorView{"http://example.test", "example.test", fileOf};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t last = 0;
    for (const trawler::CssUrl& url : trawler::CssUrls(text)) {
        if (url.begin < last || url.begin >= url.end || url.end > text.size())
            Fail("stylesheet address out of place", std::string(text));
        last = url.end;
    }
    static const trawler::MirrorView mirror = Mirror();
    const trawler::ConvertSource page{"/a/b/page.html", "a/b"};
    const std::string html = trawler::ConvertHtml(text, page, mirror);
    if (text.find('<') == std::string_view::npos && html != text)
        Fail("text without a tag changed", std::string(text));
    const std::string css = trawler::ConvertCss(text, {"/a/site.css", "a"}, mirror);
    if (trawler::CssUrls(text).empty() && css != text)
        Fail("stylesheet without an address changed", std::string(text));
    return 0;
}
