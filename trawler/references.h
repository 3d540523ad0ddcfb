// Reference paths: how the value of an HTML attribute becomes the path of
// an object on the site's server, which paths the site's exclusion list
// keeps out, and where an object is stored under LocalPath. No I/O here.
//
// A reference path begins with "/", holds no "." or ".." segment and no
// "\" (both would let the local place and the server's idea of the object
// drift apart, or let a local place climb out of LocalPath), is at most
// 255 characters long and holds no control character.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace trawler {

constexpr char kDefaultDocName[] = "index.html";

// The reference path for an attribute value found in a document whose
// base directory is `baseDir`, or "" when the value is to be dropped:
// addresses of other sites (any scheme but "http:" without "//", or a
// value beginning with "//"), and values that cannot be stored safely.
// Blanks and control characters around the value, and tabs and line ends
// inside it, are ignored as browsers ignore them; a value with any other
// control character is dropped, so no reference path holds one.
std::string NormaliseRef(std::string_view value, std::string_view baseDir);

// The document path up to its last "/" or "\", without that separator;
// "" for a document in the root or a path without separator.
std::string BaseDirectory(std::string_view docPath);

// Removes "." and ".." segments (also written as "%2e") the way RFC 3986
// does; a ".." never climbs above "/". `path` begins with "/".
std::string RemoveDotSegments(std::string_view path);

// The site's exclusion patterns: entry 0 holds their count as text, as
// the site file keeps it.
using ExclusionList = std::array<std::string, 21>;

// The number of the first exclusion pattern that occurs in `path` (plain,
// case-sensitive substring; an empty pattern never matches), or 0. A count
// above 20 counts as 20.
int ExclusionMatch(const std::string& path, const ExclusionList& doNotGet);

// Where an object is stored: `dir` is LocalPath or a folder below it,
// `relDir` the same folder relative to LocalPath ("" for LocalPath itself,
// else "a/b"), `file` the whole file name. A document whose name is empty,
// or whose path holds no separator, is "index.html" in its folder.
struct LocalPlace {
    std::string dir;
    std::string relDir;
    std::string name;
    std::string file;
};
enum class ObjectKind { Document, Picture };
LocalPlace LocalPlaceOf(const std::string& localPath, std::string_view path, ObjectKind kind);

}  // namespace trawler
