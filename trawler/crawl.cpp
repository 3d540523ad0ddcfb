// Placeholder until the crawl is built.
#include "trawler/crawl.h"

namespace trawler {

void CrawlSite() {}

}  // namespace trawler
