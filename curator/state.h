// The run-wide state of one curator session: the settings, the site file
// and its buffer, and what the database dialogs, views and repairs share
// (the open pair, the working records, the current entry and key).
#pragma once

#include <cstdint>
#include <string>

#include "common/records.h"
#include "common/siteconfig.h"
#include "platform/recordfile.h"
#include "platform/version.h"

namespace curator {

constexpr const char* kVersion = platform::kCuratorVersion;
constexpr char kDefaultDataName[] = "robot.dat";
constexpr char kDefaultIndexName[] = "robot.ndx";

struct RunState {
    std::string PATH = ".";
    std::string siteFileName = common::kSiteFileName;
    common::SiteConfig currentSite;

    // The database pair: its names (the defaults until ChooseDatabase
    // replaces them), the server typed there, and the open files. The
    // data file carries the pair's lock while it is open.
    std::string dataFileName = kDefaultDataName;
    std::string indexFileName = kDefaultIndexName;
    std::string serverName;
    platform::RecordFile dataFile;
    platform::RecordFile indexFile;

    // Shared by the database operations, the views and the repairs.
    common::DataRecord workDat;
    common::IndexRecord workNdx;
    int64_t currentEntry = 1;
    char currentKey = ' ';
};

extern RunState run;

}  // namespace curator
