// What a robot run works with: the run configuration that the start-up
// fills once and nothing changes afterwards, and the run's counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/version.h"
#include "trawler/references.h"

namespace trawler {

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

// Called once, when the start-up knows the site and the database pair;
// from then on the configuration is read only.
void Configure(RunConfig config);
const RunConfig& Config();

// What the run did so far, for the progress panel and the closing lines.
struct RunCounters {
    int32_t ObjectsGot = 0;
    int32_t ObjectsSkipped = 0;
    int32_t ObjectsFailed = 0;  // fetches that brought nothing
    int32_t RecursionLevel = 0;
};

RunCounters& Counters();

}  // namespace trawler
