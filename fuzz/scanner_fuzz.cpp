// The tag reader and the reference scanner on arbitrary documents: no
// crash, every tag bounded, and every reference kept is a safe reference
// path (begins with "/", no "." or ".." segment, no "\", no NUL, at most
// 255 characters).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/quiet.h"
#include "trawler/scanner.h"

namespace {

std::string docFile;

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
    docFile = "/tmp/fuzz-scanner-" + std::to_string(getpid()) + ".html";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tags, one by one, from memory.
    if (std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
        for (;;) {
            std::string tag = trawler::ReadTag(f);
            if (tag.empty()) break;
            if (tag.size() > trawler::kMaxTagText) std::abort();
        }
        std::fclose(f);
    } else if (size == 0) {
        // fmemopen refuses an empty buffer; nothing to read.
    }
    // The whole scan from a file, as the robot does it, against a
    // document deep in the site.
    if (std::FILE* f = std::fopen(docFile.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    trawler::RefList links = trawler::EmptyRefList();
    trawler::RefList pictures = trawler::EmptyRefList();
    trawler::ScanDocRefs(docFile, "/a/b/doc.html", links);
    trawler::ScanPicRefs(docFile, "/a/b/doc.html", pictures);
    for (size_t i = 1; i < links.size(); ++i) CheckRef(links[i]);
    for (size_t i = 1; i < pictures.size(); ++i) CheckRef(pictures[i]);
    return 0;
}
