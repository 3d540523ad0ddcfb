// Reference paths: how the value of an HTML attribute becomes the path of
// an object on the site's server, which paths the site's exclusion list
// keeps out, and where an object is stored under LocalPath. No I/O here.
//
// A reference path begins with "/", holds no "." or ".." segment and no
// "\" before its query (both would let the local place and the server's
// idea of the object drift apart, or let a local place climb out of
// LocalPath), is at most 255 characters long and holds no control
// character. A query ("?" and what follows) stays as it was written.
#pragma once

#include <array>
#include <cstdint>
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
//
// With `ownServer` (the site's "host[:port]"), a full address naming that
// server ("http://", "https://" or "//"; the host without letter case, a
// scheme's own port the same as none) is the reference to its path; one
// with a user name before the server is dropped. Without it every value
// holding "http://" is dropped.
//
// A value that is a query alone ("?page=2") names the document `docName`
// (the last name of its path) with that query.
std::string NormaliseRef(std::string_view value, std::string_view baseDir,
                         std::string_view ownServer = {}, std::string_view docName = {});

// As common::SplitPath, but only the path before a query is split: the
// query stays with the name.
void SplitObjectPath(std::string_view path, std::string& dir, std::string& name);

// The document path (its query aside) up to its last "/" or "\", without
// that separator; "" for a document in the root or a path without
// separator.
std::string BaseDirectory(std::string_view docPath);
// The document path's last name, its query aside ("" for a folder).
std::string DocumentName(std::string_view docPath);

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

// A 64-bit FNV-1a digest of `bytes`: long names and converted files are
// told apart by it.
uint64_t Fnv1a64(std::string_view bytes);

// Where an object is stored: `dir` is LocalPath or a folder below it,
// `relDir` the same folder relative to LocalPath ("" for LocalPath itself,
// else "a/b"), `file` the whole file name. The one mapping from a
// reference path to the mirror, the same in every run:
//   /a/b.html, /img/p.gif, /v1.2      a/b.html, img/p.gif, v1.2 (a name
//                                     with an ending is a file)
//   /a/ and /a/index.html             a/index.html
//   /about (no ending)                about/index.html, so that
//                                     /about/team fits beside it
//   /p.php?id=3, /a/?x, /about?x      p.php?id=3, a/index.html?x,
//                                     about/index.html?x
// A query stays in the name behind "?", with "%", "/" and control
// characters written "%XX"; a name longer than 255 bytes keeps its
// beginning and ends in "~" and a digest of the whole. A document whose
// path holds no separator is "index.html" in LocalPath; a picture whose
// path ends in "/" has no place (its name stays "").
struct LocalPlace {
    std::string dir;
    std::string relDir;
    std::string name;
    std::string file;
};
enum class ObjectKind { Document, Picture };
LocalPlace LocalPlaceOf(const std::string& localPath, std::string_view path, ObjectKind kind);

}  // namespace trawler
