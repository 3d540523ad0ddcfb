// The crawl driver: the start document, its pictures and links, depth
// first down to RecDepth.
#pragma once

#include <string>
#include <vector>

#include "trawler/scanner.h"

namespace trawler {

// The start document (never looked up or recorded in the database) and,
// when RecDepth > 0, its links.
void CrawlSite();

// One document: fetch, scan, pictures, placing. `links` receives its links.
void ProcessDocument(const std::string& server, const std::string& path,
                     const std::string& localPath, RefList& links);
// The links of one document, depth first. The walk keeps its own stack of
// link lists on the heap, so no depth can exhaust the thread's stack.
void FollowLinks(const std::string& server, const std::string& localPath, RefList links);
// The picture loop of one document; `slots[i]` receives the index slot of
// picture i when it was recorded.
void GetPics(const std::string& server, const std::string& localPath, RefList& pictures,
             std::vector<int>& slots);

}  // namespace trawler
