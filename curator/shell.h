// The curator's shell: start-up (settings, the site file found or
// created), the command line (help text, "-c" creation of a site with its
// database), the banner, the main menu and the site-configuration menu.
#pragma once

#include <string>
#include <vector>

namespace curator {

// "--help" and "--version" as the first parameter: answered on standard
// output before anything is read or drawn, then the program ends with 0.
void ShowLongOption(const std::vector<std::string>& args);

// Runs the program with its arguments (program name excluded); every
// orderly end leaves through QuitCurator.
[[noreturn]] void RunCurator(const std::vector<std::string>& args);

// Closes the site file and ends the program with exit code 0.
[[noreturn]] void QuitCurator();

}  // namespace curator
