// Reference paths, the exclusion list and local places.
#include "trawler/references.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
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
    docPath = docPath.substr(0, docPath.find('?'));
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The port a written port stands for: its number, 0 for none or the
// scheme's own (`defaultPort`); -1 when it is no port at all.
long PortNumber(std::string_view digits, long defaultPort) {
    if (digits.empty()) return 0;
    if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), IsDigit)) return -1;
    long port = std::stol(std::string(digits));
    return port == defaultPort ? 0 : port;
}

// Host and port of "host[:port]" (a bracketed IPv6 host keeps its
// brackets), the port as PortNumber gives it.
std::pair<std::string, long> HostAndPort(std::string_view authority, long defaultPort) {
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
        return {common::UpperCase(authority), 0};
    return {common::UpperCase(authority.substr(0, colon)),
            PortNumber(authority.substr(colon + 1), defaultPort)};
}

constexpr long kHttpPort = 80;
constexpr long kHttpsPort = 443;

// For a full address ("http://", "https://", or "//" as the robot's own
// requests take it, each "/" also written "\"): what follows its server,
// when that server is `ownServer` (host without letter case, a scheme's
// own port the same as none); "" when it names another server or carries
// a user name. Nothing when `ref` is no full address.
std::optional<std::string> OnOwnServer(std::string_view ref, std::string_view ownServer) {
    long defaultPort = kHttpPort;
    std::string_view rest = ref;
    const std::string upper = common::UpperCase(ref.substr(0, 6));
    if (upper.starts_with("HTTPS:")) {
        defaultPort = kHttpsPort;
        rest.remove_prefix(6);
    } else if (upper.starts_with("HTTP:")) {
        rest.remove_prefix(5);
    }
    // A relative reference, or "http:" without "//" (the same site by the
    // general rules).
    if (rest.size() < 2 || !IsSeparator(rest[0]) || !IsSeparator(rest[1])) return std::nullopt;
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/\\?#");
    const std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    // A user name in front of the server is a known way to disguise an
    // address; such a reference is not followed.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return "";
    const auto [host, port] = HostAndPort(authority, defaultPort);
    const auto [ownHost, ownPort] = HostAndPort(ownServer, kHttpPort);
    if (port < 0 || host != ownHost || port != ownPort) return "";
    std::string path(rest);
    if (path.empty() || !IsSeparator(path[0])) path.insert(0, "/");
    return path;
}

}  // namespace

std::string DocumentName(std::string_view docPath) {
    docPath = docPath.substr(0, docPath.find('?'));
    size_t cut = docPath.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? docPath : docPath.substr(cut + 1));
}

std::string NormaliseRef(std::string_view value, std::string_view baseDir,
                         std::string_view ownServer, std::string_view docName) {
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

    std::string upper = common::UpperCase(ref);
    if (!ownServer.empty()) {
        // Full addresses of the site's own server are references to it,
        // with the same treatment as relative ones; any other stays out.
        if (std::optional<std::string> own = OnOwnServer(ref, ownServer)) {
            if (own->empty()) return "";
            ref = std::move(*own);
            upper = common::UpperCase(ref);
        }
    } else if (upper.find("HTTP://") != std::string::npos) {
        // Absolute addresses are never followed, not even to our own server.
        return "";
    }
    // A scheme names another site, except "http:" without "//": that is
    // the same site, and the rest is a reference on it.
    if (size_t scheme = SchemeLength(ref); scheme != 0) {
        if (upper.compare(0, scheme + 1, "HTTP:") != 0) return "";
        ref.erase(0, scheme + 1);
    }
    // "//host/..." names another server; "\\" counts as "//" here, as
    // browsers read it.
    if (ref.size() >= 2 && IsSeparator(ref[0]) && IsSeparator(ref[1])) return "";

    size_t hash = ref.find('#');
    if (hash != std::string::npos) ref.erase(hash);
    // The query goes to the server as it is written: only the path is
    // read as folders.
    const size_t mark = ref.find('?');
    std::string path = common::ToSlashes(ref.substr(0, mark));
    const std::string query = mark == std::string::npos ? "" : ref.substr(mark);

    // What reaches the fetcher and the disk must name the same object and
    // stay below LocalPath: "\" is a separator on the disk, so it is one
    // here too, and no dot segment survives.
    // A query alone asks the document itself with another query.
    if (path.empty() && !query.empty()) path = docName;
    if (path.empty() || path.front() != '/') path = std::string(baseDir) + "/" + path;
    ref = common::Cut(path + query, common::kMaxText);
    const size_t cutMark = ref.find('?');
    return RemoveDotSegments(std::string_view(ref).substr(0, cutMark)) +
           (cutMark == std::string::npos ? "" : ref.substr(cutMark));
}

void SplitObjectPath(std::string_view path, std::string& dir, std::string& name) {
    const size_t mark = path.find('?');
    const std::string_view folders = path.substr(0, mark);
    if (folders.find_first_of("/\\") == std::string_view::npos) return;
    common::SplitPath(folders, dir, name);
    if (mark != std::string_view::npos) name += path.substr(mark);
}

uint64_t Fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

int ExclusionMatch(const std::string& path, const ExclusionList& doNotGet) {
    int count = std::clamp<int32_t>(common::TextToInt(doNotGet[0]), 0, common::kMaxExclusions);
    for (int i = 1; i <= count; ++i) {
        const std::string& pattern = doNotGet[i];
        if (!pattern.empty() && path.find(pattern) != std::string::npos) return i;
    }
    return 0;
}

namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kDigestChars = 16;

// A name ending such as ".html" or ".pdf", or a name such as ".htaccess":
// a "." that is not the last character of the name.
bool HasEnding(std::string_view name) {
    const size_t dot = name.find('.');
    return dot != std::string_view::npos && dot + 1 < name.size();
}

// The query as a part of a file name: "%" (so that nothing written reads
// as an escape), "/" and control characters become "%XX".
std::string EscapeQuery(std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : query) {
        if (c == '%' || c == '/' || IsControl(c)) {
            const unsigned char u = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// A name the file system takes: one longer than 255 bytes keeps its
// beginning (not cut inside a UTF-8 character) and ends in "~" and a
// digest of the whole name, so that different long names stay apart.
std::string FitName(std::string name) {
    if (name.size() <= kMaxNameBytes) return name;
    const uint64_t digest = Fnv1a64(name);
    size_t keep = kMaxNameBytes - 1 - kDigestChars;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) --keep;
    name.resize(keep);
    char hex[kDigestChars + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return name + "~" + hex;
}

// `relDir` with each folder name fitted; empty folder names go, as the
// file system reads "a//b" as "a/b".
std::string FitFolders(std::string_view relDir) {
    std::string out;
    size_t start = 0;
    while (start <= relDir.size()) {
        size_t end = relDir.find('/', start);
        if (end == std::string_view::npos) end = relDir.size();
        if (end > start) {
            if (!out.empty()) out += '/';
            out += FitName(std::string(relDir.substr(start, end - start)));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

LocalPlace LocalPlaceOf(const std::string& localPath, std::string_view path, ObjectKind kind) {
    LocalPlace place;
    const size_t mark = path.find('?');
    std::string p = common::ToSlashes(path.substr(0, mark));
    if (p.find('/') == std::string::npos) {
        place.name = kind == ObjectKind::Document ? kDefaultDocName : p;
    } else {
        if (p.front() != '/') p.insert(0, "/");
        p = RemoveDotSegments(p);
        size_t cut = p.rfind('/');
        place.name = p.substr(cut + 1);
        std::string dirPart = p.substr(0, cut);
        const bool folded = !place.name.empty() && !HasEnding(place.name);
        if (folded) {
            // A name without an ending may as well be a folder of the
            // site ("/about" beside "/about/team"): it is one here too,
            // its object that folder's index.html.
            dirPart += "/" + place.name;
            place.name.clear();
        }
        place.relDir = FitFolders(dirPart);
        if (folded || (place.name.empty() && kind == ObjectKind::Document))
            place.name = kDefaultDocName;
    }
    if (mark != std::string_view::npos && !place.name.empty())
        place.name += "?" + EscapeQuery(path.substr(mark + 1));
    place.name = FitName(std::move(place.name));
    place.dir = place.relDir.empty() ? localPath : localPath + "/" + place.relDir;
    place.file = place.dir + "/" + place.name;
    return place;
}

}  // namespace trawler
