// Making the mirror readable from the disk (CONVERT on). In every page and
// stylesheet the run placed or read again, each reference to an object the
// mirror holds becomes a relative reference to its file; one to what the
// mirror lacks becomes the full address on the site's server, so that it
// still works online; references to other sites stay as they are. A
// <base href> on the site goes, its effect applied to every reference.
//
// A page whose mirror name a browser does not take for a page gets a
// converted copy beside it that it does take (PageAlias).
//
// The server's copy of a converted file is kept under
// LocalPath/#server/<the same relative name> ("#" never begins a mirror
// name), and the converted file ends with a comment naming a digest of that
// copy. Whoever reads a file here already takes the server's copy while
// that mark matches (ReadableCopy), so later runs see what the server sent
// and never ask for a name that only the conversion wrote; and every
// conversion starts from the server's copy, so converting again changes
// only what the mirror's contents changed. A mirror file without a
// matching mark is the server's copy itself (placed by a run without
// CONVERT, or replaced since).
//
// ConvertHtml and ConvertCss work on buffers, as does everything here;
// mirrorconvert.h is the shell that reads and writes the mirror, each file
// replaced by one rename.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "trawler/references.h"

namespace trawler {

// What the conversion knows of the site and of the mirror.
struct MirrorView {
    std::string origin;     // "http://host[:port]" (or https), as the run asked the site
    std::string ownServer;  // "host[:port]"
    // The file (relative to LocalPath) a reference path leads to, when the
    // mirror holds it.
    std::function<std::optional<std::string>(const std::string& path)> fileOf;
};

// The file being converted: the address its relative references start from,
// and its folder relative to LocalPath ("" for LocalPath itself, else "a/b").
struct ConvertSource {
    std::string path;
    std::string relDir;
};

// The reference from a file in `fromDir` to the file `toFile` (both
// relative to LocalPath), each name escaped so that a browser opens that
// very file ("?" as %3F, "%" as %25, "#" as %23).
std::string RelativeFileRef(std::string_view fromDir, std::string_view toFile);

// A browser takes a file from the disk for a page by its ending alone, so
// a page whose mirror name does not end in ".html" or ".htm" (a query,
// "page.php") is shown as text. Such a page gets a second, converted copy
// beside it under this name, which converted references lead to: its name
// and "#.html" (a "#" never stands in a mirror name, so it cannot take
// another object's place). "" for a page that needs none.
std::string PageAlias(std::string_view name);
constexpr char kAliasTail[] = "#.html";

std::string ConvertHtml(std::string_view html, const ConvertSource& source,
                        const MirrorView& mirror);
std::string ConvertCss(std::string_view css, const ConvertSource& source, const MirrorView& mirror);

// What a converted file is, for the comment that marks it.
enum class Convertible { Page, Stylesheet };

// The comment a converted file ends with, naming the digest of `serverCopy`.
std::string ConversionMark(std::string_view serverCopy, Convertible kind);
// Whether `mirrorBytes` is a conversion of `serverCopy`.
bool IsConversionOf(std::string_view mirrorBytes, std::string_view serverCopy);

}  // namespace trawler
