// The tag reader and the reference scanner on arbitrary documents: no
// crash, every tag bounded, and every reference kept is a safe reference
// path (begins with "/", no "." or ".." segment, no "\", no NUL, at most
// 255 characters).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/quiet.h"
#include "trawler/scanner.h"

namespace {

void CheckRef(const std::string& ref) {
    if (ref.empty()) return;
    bool ok = ref[0] == '/' && ref.size() <= 255 && ref.find('\\') == std::string::npos &&
              ref.find('\0') == std::string::npos && ref.find("/../") == std::string::npos &&
              ref.find("/./") == std::string::npos && !ref.ends_with("/..") && !ref.ends_with("/.");
    if (!ok) {
        std::fprintf(stderr, "unsafe reference path: [%s]\n", ref.c_str());
        std::abort();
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
    for (const trawler::ScanResult& r :
         {trawler::ExtractDocRefs(document, "/a/b/doc.html", doNotGet),
          trawler::ExtractPicRefs(document, "/a/b/doc.html", doNotGet)}) {
        for (const std::string& ref : r.refs.paths) CheckRef(ref);
        for (const trawler::FoundRef& found : r.found) CheckRef(found.path);
    }
    return 0;
}
