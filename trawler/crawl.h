// The crawl driver: the start document, its pictures and links, depth
// first down to RecDepth.
#pragma once

#include <string>
#include <vector>

#include "trawler/fetch.h"
#include "trawler/scanner.h"

namespace trawler {

// A "q" answered to the confirmation stands for the halt question, which
// comes before the first fetch.
enum class PendingKey { None, Quit };

// The start document (never looked up or recorded in the database) and,
// when RecDepth > 0, its links.
void CrawlSite(PendingKey pending);

// One document: fetch, scan, pictures, placing; gives its links.
RefList ProcessDocument(const std::string& server, const std::string& path,
                        const std::string& localPath, DocumentRole role, PendingKey pending);
// The links of one document, depth first. The walk keeps its own stack of
// link lists on the heap, so no depth can exhaust the thread's stack.
void FollowLinks(const std::string& server, const std::string& localPath, RefList links);
// The picture loop of one document; gives for each picture the index
// slot it was recorded in (0 when not recorded). Pictures left out are
// emptied in `pictures`.
std::vector<int> GetPics(const std::string& server, const std::string& localPath,
                         RefList& pictures);

}  // namespace trawler
