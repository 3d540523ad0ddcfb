// The crawl driver: the start document, its pictures and links, depth
// first down to RecDepth.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "trawler/fetch.h"
#include "trawler/scanner.h"
#include "trawler/stop.h"

namespace trawler {

// A "q" answered to the confirmation stands for the halt question, which
// comes before the first fetch.
enum class PendingKey { None, Quit };

// For each document expanded in this run (scanned, its pictures got, its
// links handed on), the most link levels that were left below it. A
// document met again with more levels left is expanded again from its
// copy in the mirror, so the walk's order never decides what lies within
// the depth.
using Expansions = std::unordered_map<std::string, int>;

// The start document (never looked up or recorded in the database) and,
// when RecDepth > 0, its links. Nothing when the walk went to its end;
// else the end it met: a halt, an end from outside (stop.h), or the error
// number when LocalPath cannot be made or used (said on the screen and in
// the log; nothing was fetched then).
Stop CrawlSite(Run& run, PendingKey pending);

// A document's links, or the end the run met while it was processed.
struct Processed {
    RefList links;
    Stop stop;
};

// One document with `levelsLeft` link levels below it: fetch (or, when it
// is already here, its mirror copy the first time this run meets it or
// when the levels ask for more), scan, pictures, placing, and at the last
// level the frames of a frameset with requisites on; gives its links.
Processed ProcessDocument(Run& run, const std::string& server, const std::string& path,
                          const std::string& localPath, DocumentRole role, PendingKey pending,
                          int levelsLeft, Expansions& expansions);
// The links of one document, depth first. The walk keeps its own stack of
// link lists on the heap, so no depth can exhaust the thread's stack.
Stop FollowLinks(Run& run, const std::string& server, const std::string& localPath, RefList links,
                 Expansions& expansions);

// What the picture loop fetched, to be placed once the document is, or
// the end the run met in it (what it fetched then is never placed).
struct Pictures {
    std::vector<FetchResult> fetched;
    Stop stop;
};
// The picture loop of one document. Pictures left out are emptied in
// `pictures`.
Pictures GetPics(Run& run, const std::string& server, const std::string& localPath,
                 RefList& pictures);

}  // namespace trawler
