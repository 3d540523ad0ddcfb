// The crawl driver: the start document, its pictures and links, depth
// first down to RecDepth.
#pragma once

namespace trawler {

// The start document (never looked up or recorded in the database) and,
// when RecDepth > 0, its links.
void CrawlSite();

}  // namespace trawler
