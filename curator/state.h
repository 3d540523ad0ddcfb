// The state of one curator session: the settings, the site file and its
// buffer, and the database pair the dialogs, views and repairs work on.
// The program's main function owns it and hands it, or the part a module
// uses, to each module. Records, entry numbers and keys are no part of it:
// every operation keeps its own and hands back what its caller needs.
#pragma once

#include <string>

#include "common/siteconfig.h"
#include "curator/database.h"
#include "platform/version.h"

namespace curator {

constexpr const char* kVersion = platform::kCuratorVersion;

struct RunState {
    std::string PATH = ".";
    std::string siteFileName = common::kSiteFileName;
    common::SiteConfig currentSite;
    // The server typed in the database menu, which named the pair.
    std::string serverName;
    DatabasePair pair;
};

// How a session ends: the exit code, handed up from the dialog where the
// user chose the end (or the command line that cannot be carried out) to
// the program's main function, which closes the files and exits once.
struct End {
    int code;
};

}  // namespace curator
