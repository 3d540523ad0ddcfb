// The fetcher's command line: `pullpage [--timeout SECONDS] -o FILE URL`,
// `-h`/`--help`, `--version`.
#pragma once

#include <string>

namespace pullpage {

enum class Action { Fetch, Help, Version, Usage };

struct Options {
    Action action = Action::Usage;
    std::string file;  // -o
    std::string url;
    long timeoutSeconds = 300;  // the whole transfer, redirects included
};

// Reads argv left to right; a help or version request ends the reading,
// anything unknown or missing gives Action::Usage.
Options ParseCommandLine(int argc, char** argv);

extern const char kUsageLine[];
extern const char kHelpText[];

}  // namespace pullpage
