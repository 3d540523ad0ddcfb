// What the fuzz targets check of every reference path a scan keeps, and
// how they stop on a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Names the finding with the text it concerns (bytes outside printable
// ASCII as \xNN) and stops the run, so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, std::string_view text) {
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

// A safe reference path: begins with "/", no "." or ".." segment and no
// "\" before its query (which is kept as written), no control character,
// at most 255 characters; with `folderAllowed` false one without a query
// also names a file, not a folder (a query may follow a folder address).
inline void CheckReferencePath(const std::string& ref, bool folderAllowed) {
    const std::string path = ref.substr(0, ref.find('?'));
    folderAllowed = folderAllowed || path.size() < ref.size();
    const bool ok = !path.empty() && path[0] == '/' && ref.size() <= 255 &&
                    path.find('\\') == std::string::npos &&
                    path.find("/../") == std::string::npos &&
                    path.find("/./") == std::string::npos && !path.ends_with("/..") &&
                    !path.ends_with("/.") && (folderAllowed || !path.ends_with("/"));
    if (!ok) Fail("unsafe reference path", ref);
    for (char c : ref) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) Fail("control character in a reference path", ref);
    }
}

}  // namespace fuzz
