// The run-wide state of one robot run: everything the start-up sets once
// and the crawl, the panels, the log and the database access read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/recordfile.h"
#include "platform/version.h"

namespace trawler {

constexpr const char* kVersion = platform::kTrawlerVersion;
constexpr char kTmpDocName[] = "tmp.html";

struct RunState {
    // Data directory of the settings file; made absolute at start-up so
    // that names built from it keep pointing at the same folder after the
    // crawl has changed the current directory.
    std::string PATH = ".";
    std::string startDir;       // the current directory when the program started
    std::string siteFileName;
    std::string logFileName;
    std::string busyFlagName;   // "rbusy.<n>"
    std::string dataFileName = "robot.dat";
    std::string indexFileName = "robot.ndx";

    std::string nickname;
    bool unattended = false;
    char answMaxLinks = 'g';
    char answMaxPics = 'g';
    char LastKey = 0;
    int instance = 0;           // 0 until claimed
    bool busyFlagCreated = false;

    int32_t ObjectsGot = 0;
    int32_t ObjectsSkipped = 0;
    int32_t ObjectsFailed = 0;  // fetches that brought nothing (counted by the crawl)
    int32_t RecursionLevel = 0;

    // The chosen site's parameters.
    std::string server;
    std::string RemPath;
    std::string LocalPath;      // absolute, see PATH
    std::string LocalPathAsConfigured;  // as the site file holds it, for display
    int32_t RecDepth = 0;
    int32_t MaxNrLinks = 0;
    int32_t MaxNrPics = 0;
    bool UseDBaseHTML = true;
    bool UseDBasePics = true;
    std::array<std::string, 21> DoNotGet;  // [0] holds the count as text

    platform::RecordFile dataFile;
    platform::RecordFile indexFile;
};

extern RunState run;

}  // namespace trawler
