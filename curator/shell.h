// The curator's shell: start-up (settings, the site file found or
// created), the command line (help text, "-c" creation of a site with its
// database), the banner, the main menu and the site-configuration menu.
#pragma once

#include <string>
#include <vector>

#include "curator/state.h"

namespace curator {

// "--help" and "--version" as the first parameter: answered on standard
// output before anything is read or drawn. True when answered; the program
// then ends with 0.
bool ShowLongOption(const std::vector<std::string>& args);

// Runs the session on `run` with the program's arguments (program name
// excluded) until it ends, and returns how it ended. Files it opened stay
// open for CloseFiles.
End RunCurator(RunState& run, const std::vector<std::string>& args);

// Closes what a session holds open: the database pair and the site file.
void CloseFiles(RunState& run);

}  // namespace curator
