// The pace of the requests to the site, and its robots.txt.
#include "trawler/pacing.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "trawler/fetch.h"
#include "trawler/placing.h"
#include "trawler/state.h"
#include "trawler/stop.h"

namespace trawler {
namespace {

// The turns of the requests: each start takes its moment under the lock
// and waits for it outside, so a waiting fetch blocks no other. The last
// start is kept even without a pause, for a pause set after it.
struct RequestTurns {
    std::mutex mutex;
    int siteMs = 0;
    bool started = false;
    std::chrono::steady_clock::time_point last{};
};

RequestTurns& Turns() {
    static RequestTurns turns;
    return turns;
}

}  // namespace

void SetRequestPause(int siteMs) {
    std::lock_guard<std::mutex> lock(Turns().mutex);
    Turns().siteMs = siteMs;
}

void WaitForRequestTurn() { std::this_thread::sleep_until(TakeRequestTurn()); }

std::chrono::steady_clock::time_point TakeRequestTurn() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    {
        RequestTurns& turns = Turns();
        std::lock_guard<std::mutex> lock(turns.mutex);
        const int pauseMs = std::max(Config().delayMs, turns.siteMs);
        start = Clock::now();
        if (turns.started) start = std::max(start, turns.last + std::chrono::milliseconds(pauseMs));
        turns.started = true;
        turns.last = start;
    }
    return start;
}

namespace {

RobotsRules& RobotsOfTheSite() {
    static RobotsRules rules;
    return rules;
}

}  // namespace

void ReadSiteRobots(const std::string& server, const std::string& localPath) {
    if (!Config().robots) return;
    const std::string file = RobotsTempFile(localPath);
    const FetchResult got = RunFetcher(localPath, server, "/robots.txt", file);
    if (got.status == FetchStatus::Fetched && !StopAsked()) {
        std::string text;
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            char piece[1 << 14];
            size_t n;
            while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
            std::fclose(f);
        }
        RobotsOfTheSite() = ParseRobots(text);
    }
    platform::DeleteFile(file);
    SetRequestPause(RobotsOfTheSite().crawlDelayMs);
}

const RobotsRules* SiteRobots() { return Config().robots ? &RobotsOfTheSite() : nullptr; }

}  // namespace trawler
