// Reference paths, the exclusion list and local places.
#include "trawler/references.h"

#include <algorithm>
#include <vector>

#include "common/siteconfig.h"
#include "common/text.h"

namespace trawler {
namespace {

bool IsDotSegment(std::string_view segment) {
    return segment == "." || common::UpperCase(segment) == "%2E";
}

bool IsDotDotSegment(std::string_view segment) {
    std::string upper = common::UpperCase(segment);
    return upper == ".." || upper == "%2E%2E" || upper == ".%2E" || upper == "%2E.";
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsControl(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Blanks and control characters at either end removed, every tab, carriage
// return and line feed inside removed.
std::string TrimAddress(std::string_view value) {
    auto outer = [](char c) { return c == ' ' || IsControl(c); };
    size_t first = 0;
    while (first < value.size() && outer(value[first])) ++first;
    size_t last = value.size();
    while (last > first && outer(value[last - 1])) --last;
    std::string out;
    for (char c : value.substr(first, last - first)) {
        if (c != '\t' && c != '\r' && c != '\n') out += c;
    }
    return out;
}

// The length of the scheme `value` begins with (a letter, then letters,
// digits, "+", "-" or ".", then ":"), without the ":"; 0 when there is none.
size_t SchemeLength(std::string_view value) {
    if (value.empty() || !IsAsciiLetter(value[0])) return 0;
    for (size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        if (c == ':') return i;
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

}  // namespace

std::string BaseDirectory(std::string_view docPath) {
    size_t cut = docPath.find_last_of("/\\");
    if (cut == std::string_view::npos) return "";
    return std::string(docPath.substr(0, cut));
}

std::string RemoveDotSegments(std::string_view path) {
    // Segments after the leading "/"; an empty segment ("a//b", or the one
    // behind a trailing "/") is kept as it is.
    std::vector<std::string_view> kept;
    bool endsInFolder = false;
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    while (true) {
        size_t end = path.find('/', start);
        std::string_view segment = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool last = end == std::string_view::npos;
        if (IsDotSegment(segment)) {
            endsInFolder = last;
        } else if (IsDotDotSegment(segment)) {
            if (!kept.empty()) kept.pop_back();
            endsInFolder = last;
        } else {
            kept.push_back(segment);
            endsInFolder = false;
        }
        if (last) break;
        start = end + 1;
    }
    std::string out = "/";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (endsInFolder && !kept.empty()) out += '/';
    return out;
}

std::string NormaliseRef(std::string_view value, std::string_view baseDir) {
    std::string ref(value);
    if (!ref.empty() && ref.front() == '"') ref.erase(0, 1);
    if (!ref.empty() && ref.back() == '"') ref.pop_back();

    // Read as a browser reads an address: blanks and control characters
    // around it go, tabs and line ends inside it go. Any other control
    // character (NUL included, which would cut the name the system sees
    // short) means the value cannot reach a request, a file name or a log
    // line safely, so it is dropped.
    ref = TrimAddress(ref);
    if (std::any_of(ref.begin(), ref.end(), IsControl)) return "";

    // Absolute addresses are never followed, not even to our own server.
    std::string upper = common::UpperCase(ref);
    if (upper.find("HTTP://") != std::string::npos) return "";
    // A scheme names another site, except "http:" without "//": that is
    // the same site, and the rest is a reference on it.
    if (size_t scheme = SchemeLength(ref); scheme != 0) {
        if (upper.compare(0, scheme + 1, "HTTP:") != 0) return "";
        ref.erase(0, scheme + 1);
    }
    // "//host/..." names another server; "\\" counts as "//" here, as
    // browsers read it.
    if (ref.size() >= 2 && IsSeparator(ref[0]) && IsSeparator(ref[1])) return "";

    // What reaches the fetcher and the disk must name the same object and
    // stay below LocalPath: "\" is a separator on the disk, so it is one
    // here too, and no dot segment survives.
    ref = common::ToSlashes(ref);

    if (ref.empty() || ref.front() != '/') ref = std::string(baseDir) + "/" + ref;
    size_t hash = ref.find('#');
    if (hash != std::string::npos) ref.erase(hash);
    ref = common::Cut(ref, common::kMaxText);
    return RemoveDotSegments(ref);
}

int ExclusionMatch(const std::string& path, const ExclusionList& doNotGet) {
    int count = std::clamp<int32_t>(common::TextToInt(doNotGet[0]), 0, common::kMaxExclusions);
    for (int i = 1; i <= count; ++i) {
        const std::string& pattern = doNotGet[i];
        if (!pattern.empty() && path.find(pattern) != std::string::npos) return i;
    }
    return 0;
}

LocalPlace LocalPlaceOf(const std::string& localPath, std::string_view path, ObjectKind kind) {
    LocalPlace place;
    std::string p = common::ToSlashes(path);
    if (p.find('/') == std::string::npos) {
        place.name = kind == ObjectKind::Document ? kDefaultDocName : p;
    } else {
        if (p.front() != '/') p.insert(0, "/");
        p = RemoveDotSegments(p);
        size_t cut = p.rfind('/');
        place.name = p.substr(cut + 1);
        std::string dirPart = p.substr(0, cut);
        size_t first = dirPart.find_first_not_of('/');
        size_t last = dirPart.find_last_not_of('/');
        if (first != std::string::npos) place.relDir = dirPart.substr(first, last - first + 1);
        if (place.name.empty() && kind == ObjectKind::Document) place.name = kDefaultDocName;
    }
    place.dir = place.relDir.empty() ? localPath : localPath + "/" + place.relDir;
    place.file = place.dir + "/" + place.name;
    return place;
}

}  // namespace trawler
