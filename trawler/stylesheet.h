// What a stylesheet asks the browser to load: the addresses in its
// "url(...)" values and "@import" rules, read the way a browser's CSS
// tokenizer reads them (comments, strings and escapes included), so that
// an address inside a comment or a plain string counts for nothing.
//
// CssUrls and ExtractCssRefs are pure functions on the stylesheet's
// bytes; ScanCssRefs (scanreport.h) reads a fetched stylesheet and reports
// like the reference scanner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "trawler/references.h"
#include "trawler/robots.h"
#include "trawler/scanner.h"

namespace trawler {

struct CssUrl {
    std::string value;    // escapes decoded, blanks around it gone
    bool import = false;  // named by "@import": a stylesheet itself
    // Where it is written: the whole "url(...)" or quoted string, so that
    // it can be written anew in its place.
    size_t begin = 0;
    size_t end = 0;
};

// Every address of `css` in the order written; empty ones, values that
// only name a fragment ("#id", as SVG filters do) and "url(" forms that a
// browser reads as broken are left out. A "data:" value is kept: it is an
// address of no server, which the scanner drops like any other scheme.
std::vector<CssUrl> CssUrls(std::string_view css);

// The reference paths of the stylesheet `sheetPath` (its addresses are
// relative to its own folder), through the same exclusion list and robots
// rules as a document's; those named by "@import" are marked as
// stylesheets in the list. `ownServer` as in SiteRefs.
ScanResult ExtractCssRefs(std::string_view css, std::string_view sheetPath,
                          const ExclusionList& doNotGet, const RobotsRules* robots = nullptr,
                          std::string_view ownServer = {});

}  // namespace trawler
