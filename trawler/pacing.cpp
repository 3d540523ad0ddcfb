// The pace of the requests to the site, and its robots.txt.
#include "trawler/pacing.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "trawler/fetch.h"
#include "trawler/placing.h"
#include "trawler/scanreport.h"
#include "trawler/state.h"
#include "trawler/stop.h"

namespace trawler {

void SetRequestPause(Run& run, int siteMs) {
    std::lock_guard<std::mutex> lock(run.turns.mutex);
    // Turns already handed out keep their moments; the new pause counts from the next one taken.
    run.turns.siteMs = siteMs;
}

// The lock is released before the sleep starts, so other threads can take their turns meanwhile.
void WaitForRequestTurn(Run& run) { std::this_thread::sleep_until(TakeRequestTurn(run)); }

std::chrono::steady_clock::time_point TakeRequestTurn(Run& run) {
    using Clock = std::chrono::steady_clock;
    RequestTurns& turns = run.turns;
    std::lock_guard<std::mutex> lock(turns.mutex);
    const int pauseMs = std::max(run.config.delayMs, turns.siteMs);
    Clock::time_point start = Clock::now();
    // With a pause of 500 ms and the last turn at 1000, a caller at 1200 gets 1500, and another
    // right after it gets 2000; a caller at 3000 starts at once.
    if (turns.started) start = std::max(start, turns.last + std::chrono::milliseconds(pauseMs));
    turns.started = true;
    turns.last = start;
    return start;
}

void ReadSiteRobots(Run& run) {
    if (!run.config.robots) return;
    const std::string file = RobotsTempFile(run.config.LocalPath);
    const FetchResult got = RunFetcher(run, "/robots.txt", file);
    // A fetch that failed or was cut short by a stop leaves `run.robots` as it was.
    if (got.status == FetchStatus::Fetched && !StopAsked(run)) {
        run.robots = ParseRobots(ReadDocument(file));
    }
    platform::DeleteFile(file);
    SetRequestPause(run, run.robots.crawlDelayMs);
}

const RobotsRules* SiteRobots(const Run& run) { return run.config.robots ? &run.robots : nullptr; }

}  // namespace trawler
