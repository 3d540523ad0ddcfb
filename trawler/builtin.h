// The robot's own fetches (FETCHER builtin): the fetcher program's
// transfer rules run inside the robot, one session per calling thread,
// with name look-ups, TLS sessions and open connections shared by all of
// them, so that a crawl pays neither a program start nor a new connection
// per object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pullpage/report.h"
#include "pullpage/transfer.h"

namespace trawler {

// The agent name the robot's own fetches send.
std::string BuiltinUserAgent();

// The run's limits of a transfer; 0 leaves the fetcher's own.
struct BuiltinLimits {
    int idleSeconds = 0;
    int retries = 0;
    long long maxSize = 0;
};

// The run's own fetcher (Run::builtin): the share of every session, one
// session per thread that fetches, and the abort generation. The threads
// that fetch end before it goes.
class BuiltinFetcher {
  public:
    explicit BuiltinFetcher(const BuiltinLimits& limits = {});
    ~BuiltinFetcher();
    BuiltinFetcher(const BuiltinFetcher&) = delete;
    BuiltinFetcher& operator=(const BuiltinFetcher&) = delete;

    // Fetches `url` into `file` as the fetcher program would, with the
    // run's RETRIES, TIMEOUT and MAXSIZE; its lines go to `onLine` on the
    // calling thread. Gives what the fetcher program would report, its
    // exit code included. Safe to call from several threads at once;
    // AbortAll ends it early.
    pullpage::TransferReport Fetch(const std::string& url, const std::string& file,
                                   const std::function<void(std::string_view line)>& onLine,
                                   const pullpage::Conditions& conditions = {});
    // Ends every fetch in progress soon (within about a second): each
    // removes its temporary file and gives a non-zero exit code. Fetches
    // started after the call are not affected.
    void AbortAll();

  private:
    struct Shared;
    struct Session;
    Session& ThreadSession();

    const BuiltinLimits limits_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace trawler
