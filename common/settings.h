// The settings file "Trawler.cfg", read from the directory current at
// start-up. Lines "PATH <dir>", "ANSWMAXLINKS <key>", "ANSWMAXPICS <key>",
// "SAVEPERIOD <ms>", "PICTURES <ext> <ext> ...", "DELAY <ms>",
// "ROBOTS on", "REQUISITES on", "FETCHER builtin", "CONNECTIONS <n>",
// "DOCUMENTS <ext> <ext> ..." or "DOCUMENTS any", "ABSOLUTE on",
// "RETRIES <n>", "TIMEOUT <s>", "MAXSIZE <bytes>[kMG]", "UPDATE on",
// "CONVERT on", "#" comments; a value ends at ";" (or a carriage return).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace common {

constexpr char kSettingsFileName[] = "Trawler.cfg";

struct Settings {
    std::string PATH = ".";
    char ANSWMAXLINKS = 'g';
    char ANSWMAXPICS = 'g';
    // How often the robot's index writer saves, in milliseconds; only a
    // whole number above 0 replaces it.
    int SAVEPERIOD = 5000;
    // The endings that make a "src" or "background" value a picture; a
    // line without any leaves them as they are.
    std::vector<std::string> PICTURES = {".gif", ".jpg"};
    // The least time between the starts of two requests to the server, in
    // milliseconds; only a whole number above 0 replaces it.
    int DELAY = 0;
    // Whether the site's robots.txt is read and followed ("on").
    bool ROBOTS = false;
    // Whether the robot also fetches what a document needs to show
    // (stylesheets, scripts, icons, ...) and takes frames as links ("on").
    bool REQUISITES = false;
    // Who fetches: "builtin" is the robot itself; anything else starts the
    // external fetcher once per object.
    bool FETCHER_BUILTIN = false;
    // How many fetches may be in flight at once; only a whole number from
    // 1 to kMaxConnections replaces it.
    int CONNECTIONS = 1;
    // The endings that make an "href" value a link to a document; "any"
    // makes every reference on the site a link, the server's answer then
    // telling documents from other objects.
    std::vector<std::string> DOCUMENTS = {".html", ".htm"};
    bool DOCUMENTS_ANY = false;
    // Whether full addresses of the site's own server are references to
    // the site ("on").
    bool ABSOLUTE = false;
    // How often a fetch that failed for a passing reason is tried again.
    int RETRIES = 0;
    // Seconds for the connection set-up and without a byte received; 0
    // keeps the fetchers' own limits.
    int TIMEOUT = 0;
    // The largest object fetched, in bytes; 0 for no limit.
    long long MAXSIZE = 0;
    // Whether objects the mirror holds are asked for again, conditionally,
    // and replaced when they changed ("on").
    bool UPDATE = false;
    // Whether the robot makes the mirror's pages readable from the disk at
    // the end of a run ("on").
    bool CONVERT = false;
};

constexpr int kMaxConnections = 16;
// The most RETRIES and TIMEOUT take; a larger value leaves the default.
constexpr int kMaxRetries = 100;
constexpr int kMaxTimeout = 86400;

std::string SettingValue(std::string_view text);
// Reads the file at `fileName` into `settings`. A file that cannot be
// opened or read leaves `settings` as it was and answers the run-time error
// report to make (with a hint for a missing file).
platform::RuntimeFailure ReadSettings(Settings& settings,
                                      const std::string& fileName = kSettingsFileName);
// The file's bytes, with the same failure as ReadSettings.
platform::RuntimeFailure ReadSettingsFile(std::string& bytes,
                                          const std::string& fileName = kSettingsFileName);
// The settings a file's text gives.
Settings ParseSettings(const std::string& text);
// The text's lines as the reader takes them: a line feed ends a line, a
// carriage return before it goes, and each counts with its first 255
// characters.
std::vector<std::string> SplitLines(const std::string& bytes);

}  // namespace common
