// The robot folders of the crawl tests, built into this suite as well:
// the reliability tests crawl the same kind of fixture sites and check
// the same files.
#include "tests/trawler/crawl_fixture.cpp"
