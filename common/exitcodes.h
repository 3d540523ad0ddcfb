// The exit codes of a program that could not do what it was asked, one per
// kind, so that a script can tell the cases apart. None is an error
// number of errors.h or a signal's 128 + n.
#pragma once

namespace common {

constexpr int kExitNoSiteFile = 10;    // the site configuration file is missing or unreadable
constexpr int kExitNoSite = 11;        // the site configuration file holds no site
constexpr int kExitNoDatabase = 12;    // the site's database pair is missing
constexpr int kExitDatabaseBusy = 13;  // another program holds the database pair

}  // namespace common
