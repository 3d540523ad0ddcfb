// The settings file "Trawler.cfg", read from the directory current at
// start-up. Lines "PATH <dir>", "ANSWMAXLINKS <key>", "ANSWMAXPICS <key>",
// "SAVEPERIOD <ms>", "#" comments; a value ends at ";" (or a carriage
// return).
#pragma once

#include <string>
#include <string_view>

namespace common {

constexpr char kSettingsFileName[] = "Trawler.cfg";

struct Settings {
    std::string PATH = ".";
    char ANSWMAXLINKS = 'g';
    char ANSWMAXPICS = 'g';
    // How often the robot's index writer saves, in milliseconds; only a
    // whole number above 0 replaces it.
    int SAVEPERIOD = 5000;
};

std::string SettingValue(std::string_view text);
// Reads the file at `fileName`; a file that cannot be opened or read is the
// run-time error report.
Settings ReadSettings(const std::string& fileName = kSettingsFileName);

}  // namespace common
