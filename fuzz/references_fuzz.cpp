// References and local places on arbitrary values: a normalised reference
// (also with full addresses of the own server taken) is empty or a path
// that begins with "/", climbs nowhere and holds no control character,
// and the local place of any reference path lies inside LocalPath, in
// names the file system takes, the same every time. The exclusion match
// never reads past its table.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/quiet.h"
#include "trawler/references.h"

namespace {

constexpr char kLocal[] = "/srv/mirror";

[[noreturn]] void Fail(const char* what, std::string_view value) {
    std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(value.size()), value.data());
    std::abort();
}

bool Inside(const std::string& file) {
    std::string norm = std::filesystem::path(file).lexically_normal().string();
    return norm.rfind(std::string(kLocal) + "/", 0) == 0;
}

void CheckPlace(std::string_view path, trawler::ObjectKind kind) {
    trawler::LocalPlace place = trawler::LocalPlaceOf(kLocal, path, kind);
    if (place.file != trawler::LocalPlaceOf(kLocal, path, kind).file)
        Fail("local place differs between calls", place.file);
    if (place.name.empty()) return;
    if (!Inside(place.file)) Fail("local place outside LocalPath", place.file);
    if (place.name.size() > 255 || place.name.find('/') != std::string::npos || place.name == "." ||
        place.name == "..")
        Fail("file name the file system refuses", place.name);
    if (place.file != place.dir + "/" + place.name) Fail("file not in its folder", place.file);
    for (size_t start = 0; start <= place.relDir.size();) {
        size_t end = place.relDir.find('/', start);
        if (end == std::string::npos) end = place.relDir.size();
        const std::string_view folder = std::string_view(place.relDir).substr(start, end - start);
        if (folder.size() > 255 || folder == "." || folder == "..")
            Fail("folder name the file system refuses", place.relDir);
        start = end + 1;
    }
}

void CheckRef(const std::string& ref) {
    if (ref.empty()) return;
    const std::string path = ref.substr(0, ref.find('?'));
    if (path.empty() || path[0] != '/') Fail("reference path without leading /", ref);
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos ||
        path.ends_with("/..") || path.ends_with("/."))
        Fail("dot segment left", ref);
    if (path.find('\\') != std::string::npos) Fail("backslash left", ref);
    if (ref.size() > 255) Fail("reference path too long", ref);
    for (char c : ref) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Fail("control character left", ref);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // value, base directory and exclusion patterns, separated by NUL bytes.
    size_t cut = all.find('\0');
    std::string_view value = all.substr(0, cut);
    std::string_view rest =
        cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    size_t cut2 = rest.find('\0');
    // The base directory is that of a document the crawl reached, so it is
    // made from a reference path the way the crawl makes it.
    const std::string docPath = trawler::NormaliseRef(rest.substr(0, cut2), "");
    std::string base = trawler::BaseDirectory(docPath);
    const std::string docName = trawler::DocumentName(docPath);
    std::string_view patterns =
        cut2 == std::string_view::npos ? std::string_view() : rest.substr(cut2 + 1);

    std::string ref = trawler::NormaliseRef(value, base);
    CheckRef(ref);
    CheckPlace(ref, trawler::ObjectKind::Document);
    CheckPlace(ref, trawler::ObjectKind::Picture);
    // With full addresses of the own server taken, whatever they spell.
    const std::string own = trawler::NormaliseRef(value, base, "own.example:8080", docName);
    CheckRef(own);
    CheckPlace(own, trawler::ObjectKind::Document);
    // Any path at all, query and all, has a place inside.
    CheckPlace(value, trawler::ObjectKind::Document);
    // Whatever the scanner hands on, dot segments removed, stays inside.
    if (!value.empty() && value[0] == '/') {
        std::string clean = trawler::RemoveDotSegments(value);
        if (clean.empty() || clean[0] != '/') Fail("RemoveDotSegments lost the leading /", clean);
        CheckPlace(clean, trawler::ObjectKind::Picture);
    }
    std::array<std::string, 21> doNotGet;
    size_t n = 0;
    while (!patterns.empty() && n < 20) {
        size_t c = patterns.find('\n');
        doNotGet[++n] = std::string(patterns.substr(0, c));
        patterns = c == std::string_view::npos ? std::string_view() : patterns.substr(c + 1);
    }
    doNotGet[0] = std::to_string(size % 3 == 0 ? n + 30 : n);  // counts above 20 too
    int match = trawler::ExclusionMatch(ref, doNotGet);
    if (match < 0 || match > 20) std::abort();
    return 0;
}
