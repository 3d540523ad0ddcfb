// The fetcher's command line: `pullpage [OPTIONS] -o FILE URL` (see
// kHelpText), `-h`/`--help`, `--version`.
#pragma once

#include <string>

namespace pullpage {

enum class Action { Fetch, Help, Version, Usage };

struct Options {
    Action action = Action::Usage;
    std::string file;  // -o
    std::string url;
    long timeoutSeconds = 300;    // the whole transfer, redirects included
    long idleSeconds = 0;         // --idle-timeout; 0 keeps the usual limits
    int retries = 0;              // --retries
    long long maxSize = 0;        // --max-size; 0 for no limit
    std::string report;           // --report: where the report goes; empty for none
    std::string ifModifiedSince;  // --if-modified-since: an HTTP date; empty for none
    std::string ifNoneMatch;      // --if-none-match: an entity tag; empty for none
};

// Reads argv left to right; a help or version request ends the reading,
// anything unknown or missing gives Action::Usage.
Options ParseCommandLine(int argc, char** argv);

extern const char kUsageLine[];
extern const char kHelpText[];

}  // namespace pullpage
