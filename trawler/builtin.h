// The robot's own fetches (FETCHER builtin): the fetcher program's
// transfer rules run inside the robot, one session per calling thread,
// with name look-ups, TLS sessions and open connections shared by all of
// them, so that a crawl pays neither a program start nor a new connection
// per object.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace trawler {

// The agent name the robot's own fetches send.
std::string BuiltinUserAgent();

// Fetches `url` into `file` as the fetcher program would; its one result
// line goes to `onLine` on the calling thread. Returns the fetcher
// program's exit code for the same transfer. Safe to call from several
// threads at once; AbortBuiltinFetches (fetch.h) ends it early.
int FetchInProcess(const std::string& url, const std::string& file,
                   const std::function<void(std::string_view line)>& onLine);

}  // namespace trawler
