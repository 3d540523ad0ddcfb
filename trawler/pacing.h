// How the robot paces its requests to the site, and which paths the site
// lets it fetch: DELAY, and the site's own "/robots.txt" with ROBOTS on.
#pragma once

#include <chrono>
#include <string>

#include "trawler/robots.h"

namespace trawler {

// The least time between the starts of two requests to the server: the
// larger of DELAY and `siteMs` (the site's own wish). Every fetch waits
// its turn in one place, so fetches running side by side share the pause.
void SetRequestPause(int siteMs);
// Waits until the next request may start and takes that turn.
void WaitForRequestTurn();
// Takes the next turn and gives its moment, for a caller that waits
// for it itself.
std::chrono::steady_clock::time_point TakeRequestTurn();

// With ROBOTS on: fetches "/robots.txt" once (neither recorded nor placed;
// a file that cannot be got forbids nothing), keeps its rules for the run
// and takes its Crawl-delay as the site's pause. Called before the first
// fetch of the crawl.
void ReadSiteRobots(const std::string& server, const std::string& localPath);
// The rules the scan applies: nothing with ROBOTS off.
const RobotsRules* SiteRobots();

}  // namespace trawler
