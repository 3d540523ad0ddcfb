// The lines of a settings file that the robot does not understand: a key
// it does not know (a misspelt one, one written in small letters, one of
// a later version) or a value outside what its key takes. Each is named
// to the user; the settings themselves are read as ever (settings.h), so
// a warned line changes exactly what it changed before.
#pragma once

#include <string>
#include <vector>

#include "common/settings.h"

namespace common {

struct SettingsProblem {
    int line = 0;      // from 1
    std::string text;  // the line as read (at most 255 characters)
    std::string why;
};

// The problems of a settings file's text, in line order. Comment lines
// ("#" first), empty lines and lines that hold only a comment after ";"
// have none.
std::vector<SettingsProblem> CheckSettings(const std::string& text);

// The settings a text gives, with its problems.
struct SettingsReading {
    Settings settings;
    std::vector<SettingsProblem> problems;
};
SettingsReading ReadSettingsText(const std::string& text);

// The one line that names a problem to the user.
std::string ProblemLine(const SettingsProblem& problem);

}  // namespace common
