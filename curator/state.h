// The run-wide state of one curator session: the settings, the site file
// and its buffer, and the database pair the dialogs, views and repairs work
// on. Records, entry numbers and keys are no part of it: every operation
// keeps its own and hands back what its caller needs.
#pragma once

#include <string>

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
};

extern RunState run;

}  // namespace curator
