// The fetcher the settings choose, behind one call: the external fetcher
// program (its arguments built from the run's settings, its report file
// read back), or the robot's own fetches in process (FETCHER builtin).
// Either way the caller gets the same outcome in the external program's
// numbering, and a fetch that could not write its file ends the run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pullpage/transfer.h"
#include "trawler/state.h"

namespace trawler {

// One request by the configured fetcher: `url` into `outputFile`, each
// line the fetcher prints handed to `onLine` on the calling thread. Safe
// to call from several threads at once; takes no request turn and draws
// nothing itself.
struct FetcherOutcome {
    int error = 0;     // error number (errors.h) when the fetcher could not be started
    int exitCode = 0;  // in the external fetcher's numbering
    // What the fetcher reported (its report file, for the external one);
    // empty (0) when it could not tell.
    long httpStatus = 0;
    std::string contentType;
    std::string finalUrl;
    std::string retryAfter;
    std::string lastModified;
    std::string etag;
    std::vector<std::string> retryLines;
};
FetcherOutcome RunConfiguredFetcher(Run& run, const std::string& url, const std::string& outputFile,
                                    const std::function<void(std::string_view line)>& onLine,
                                    const pullpage::Conditions& conditions = {});

// What stands in for the configured fetcher in tests of the crawl: the
// same call, served from memory, so the walk is driven without a server
// or a fetcher program. Set before the run fetches anything (it is the
// run's, Run::standIn); every fetch reads it, on whichever thread it runs.
using FetchFunction = std::function<FetcherOutcome(
    const std::string& url, const std::string& outputFile,
    const std::function<void(std::string_view line)>& onLine, const pullpage::Conditions&)>;
struct StandInFetcher {
    FetchFunction fetch;
};
void UseFetcher(Run& run, FetchFunction fetch);

// The message area's lines before a fetcher's output: the call of the
// program (the built-in fetcher starts none: only its result line shows).
void ShowFetcherCall(const RunConfig& config, const std::string& url, const std::string& outputFile,
                     const pullpage::Conditions& conditions);

// The address of an object of the site: over https once the start
// document moved there on its own server (Run::overHttps), over http
// until then.
std::string ObjectUrl(const Run& run, const std::string& path);
// After the start document's fetch: true when `finalUrl` is `startUrl`'s
// server over https where it was asked over http.
bool StartMovedToHttps(const std::string& startUrl, const std::string& finalUrl);

// The first `most` bytes of the file `name` (fewer when it is shorter,
// none when it cannot be read).
std::string ReadSmallFile(const std::string& name, size_t most);

}  // namespace trawler
