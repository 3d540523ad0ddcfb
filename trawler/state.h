// What a robot run works with: the run configuration that the start-up
// fills once and nothing changes afterwards, the run's counters, and the
// run itself, which owns them with what the run learns of the site and
// every part that lives as long as the run: its log, its database pair,
// its validators, its fetchers and the fetches that run ahead.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/version.h"
#include "trawler/convert.h"
#include "trawler/log.h"
#include "trawler/references.h"
#include "trawler/robots.h"
#include "trawler/writefail.h"

namespace trawler {

// The run's parts that have modules of their own.
class Database;         // dbaccess.h, ndxcache.h
class ValidatorStore;   // update.h
class BuiltinFetcher;   // builtin.h
struct StandInFetcher;  // fetcher.h
struct Ahead;           // lookahead.h
// Ends the fetches ahead (their workers stopped) and frees their pool.
struct AheadEnd {
    void operator()(Ahead* ahead) const;
};

constexpr const char* kVersion = platform::kTrawlerVersion;
constexpr int kDefaultSavePeriodMs = 5000;

struct RunConfig {
    // Data directory of the settings file; made absolute at start-up so
    // that names built from it keep pointing at the same folder after the
    // crawl has changed the current directory.
    std::string PATH = ".";
    std::string startDir;  // the current directory when the program started
    std::string dataFileName = "robot.dat";
    std::string indexFileName = "robot.ndx";

    bool unattended = false;
    char answMaxLinks = 'g';
    char answMaxPics = 'g';
    int savePeriodMs = kDefaultSavePeriodMs;  // the index writer's
    std::vector<std::string> pictureExts = {".gif", ".jpg"};
    int delayMs = 0;              // least time between the starts of two requests
    bool robots = false;          // follow the site's robots.txt
    bool requisites = false;      // fetch what documents need to show; frames are links
    bool builtinFetcher = false;  // fetch in this process instead of starting the fetcher
    int connections = 1;          // fetches in flight at once
    std::vector<std::string> documentExts = {".html", ".htm"};  // DOCUMENTS
    bool anyDocument = false;   // DOCUMENTS any: the server's answer tells documents
    bool absoluteRefs = false;  // ABSOLUTE on: full addresses of the site's server
    int retries = 0;            // RETRIES
    int timeoutSeconds = 0;     // TIMEOUT; 0 keeps the fetchers' own limits
    long long maxSize = 0;      // MAXSIZE in bytes; 0 for no limit
    bool update = false;        // UPDATE on: keep the mirror current
    bool convert = false;       // CONVERT on: pages made readable from the disk

    // The chosen site's parameters.
    std::string server;
    std::string RemPath;
    std::string LocalPath;              // absolute, see PATH
    std::string LocalPathAsConfigured;  // as the site file holds it, for display
    int32_t RecDepth = 0;
    int32_t MaxNrLinks = 0;
    int32_t MaxNrPics = 0;
    bool UseDBaseHTML = true;
    bool UseDBasePics = true;
    ExclusionList DoNotGet;
};

// What the run did so far, for the progress panel and the closing lines.
struct RunCounters {
    int32_t ObjectsGot = 0;
    int32_t ObjectsSkipped = 0;
    int32_t ObjectsFailed = 0;  // fetches that brought nothing
    int32_t RecursionLevel = 0;
};

// The turns of the requests (pacing.h): each start takes its moment under
// the lock and waits for it outside, so a waiting fetch blocks no other.
// The last start is kept even without a pause, for a pause set after it.
struct RequestTurns {
    std::mutex mutex;
    int siteMs = 0;
    bool started = false;
    std::chrono::steady_clock::time_point last{};
};

// One run of the robot, from the site choice to its end. The program's
// main owns it and hands it, or the part they use, to each step; fetches
// running ahead read the configuration and take request turns from other
// threads, everything else belongs to the main thread. Its parts are made
// with it (closed: the start-up opens the pair and the log) and go in the
// reverse order: the fetches ahead first, the index writer before the log
// it writes to, the failed writes last, as every other part notes them.
struct Run {
    explicit Run(RunConfig frozen);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    const RunConfig config;
    FailedWrites failedWrites;  // noted from any thread, taken up by stop.h
    RunLog log{failedWrites};
    std::unique_ptr<Database> database;
    std::unique_ptr<ValidatorStore> validators;
    std::unique_ptr<BuiltinFetcher> builtin;  // with FETCHER builtin only
    std::unique_ptr<StandInFetcher> standIn;  // a test's, instead of the configured fetcher
    RunCounters counters;
    RequestTurns turns;
    RobotsRules robots;  // the site's, read at the start with ROBOTS on
    // The start document moved to https on its own server: every later
    // request goes there. Set before anything runs ahead.
    std::atomic<bool> overHttps{false};
    // Objects the server said are not there (or gone for good): many pages
    // of a site may name the same dead link, and the answer would not
    // change within the run.
    std::unordered_set<std::string> notFound;
    // Where each document fetched in this run finally came from, when that
    // is not where it was asked for: read again from its mirror copy later
    // in the run, it starts its relative references there too.
    std::unordered_map<std::string, std::string> sentOn;
    // With CONVERT on, the pages and stylesheets the run placed or read
    // again, by path, with where their relative references start: the end
    // of the run converts them.
    struct ToConvert {
        std::string base;
        Convertible kind;
    };
    std::map<std::string, ToConvert> toConvert;
    // Started with the first announcement of the walk when CONNECTIONS is
    // above 1; last, so that its workers stop before anything they use
    // goes.
    std::unique_ptr<Ahead, AheadEnd> ahead;
};

}  // namespace trawler
