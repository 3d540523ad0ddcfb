// How the robot paces its requests to the site, and which paths the site
// lets it fetch: DELAY, and the site's own "/robots.txt" with ROBOTS on.
#pragma once

#include <chrono>
#include <string>

#include "trawler/robots.h"
#include "trawler/state.h"

namespace trawler {

// The least time between the starts of two requests to the server: the
// larger of DELAY and `siteMs` (the site's own wish). Every fetch waits
// its turn in one place, so fetches running side by side share the pause.
void SetRequestPause(Run& run, int siteMs);
// Waits until the next request may start and takes that turn.
void WaitForRequestTurn(Run& run);
// Takes the next turn and gives its moment, for a caller that waits
// for it itself. Safe from any thread.
std::chrono::steady_clock::time_point TakeRequestTurn(Run& run);

// With ROBOTS on: fetches "/robots.txt" once (neither recorded nor placed;
// a file that cannot be got forbids nothing), keeps its rules for the run
// and takes its Crawl-delay as the site's pause. Called before the first
// fetch of the crawl.
void ReadSiteRobots(Run& run);
// The rules the scan applies: nothing with ROBOTS off.
const RobotsRules* SiteRobots(const Run& run);

}  // namespace trawler
