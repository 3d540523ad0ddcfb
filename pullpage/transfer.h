// The transfer rules of the tool set, in one place for the fetcher program
// and for the robot's own fetches: http and https only, up to 10
// redirects and those only on the same server, the time limits, the tries
// again after a passing failure, the size limit, the agent name, the
// certificate checks, the body written to a temporary file beside FILE
// that becomes FILE only when the whole body arrived with a 2xx answer,
// the result numbering and the one line that says what happened.
//
// A session owns one transfer handle and is reused for many transfers, so
// connections stay open between them and TLS sessions are resumed.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pullpage/report.h"

namespace pullpage {

// Results beside the transfer library's own error numbers (which stay
// below 100).
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitHttpError = 22;     // final status not 2xx (and none of those below)
constexpr int kExitWriteError = 23;    // FILE or its temporary file could not be written
constexpr int kExitNotFound = 100;     // 404 or 410: the object is not there
constexpr int kExitTryLater = 101;     // 408, 429, 500, 502, 503 or 504, also after the tries
constexpr int kExitTooLarge = 102;     // larger than the size limit
constexpr int kExitOffSite = 103;      // redirected to another server
constexpr int kExitNotModified = 104;  // a conditional request: the copy at hand is current
constexpr int kExitDiskFull = 112;     // no space left (or quota exceeded) on writing

// What a program that may be killed needs to know about the temporary
// file so that a signal never leaves it behind: `creating` runs just
// before the file is made, `made` right after (with an empty name when it
// could not be made), `released` once it is gone or has become FILE.
struct TempFileWatch {
    void (*creating)() = nullptr;
    void (*made)(const char* path) = nullptr;
    void (*released)() = nullptr;
};

struct SessionSettings {
    std::string userAgent;
    long timeoutSeconds = 300;  // the whole transfer, redirects included
    // The connection set-up, and the time without a byte received; 0
    // keeps 20 s for the one and 60 s for the other.
    long idleSeconds = 0;
    // Tries again after a failure that may pass (see PassingFailure).
    int retries = 0;
    long long maxSize = 0;  // largest body in bytes; 0 for no limit
    // A share handle (CURLSH*) that several sessions use for their name
    // look-ups, TLS sessions and connections; null for none.
    void* share = nullptr;
    // Asked while a transfer runs (at least once a second) and while it
    // waits to try again: true ends it soon, with the library's "aborted"
    // number.
    std::function<bool()> stop;
    TempFileWatch watch;
};

struct Session;
struct SessionClose {
    void operator()(Session* session) const;
};
using SessionHandle = std::unique_ptr<Session, SessionClose>;

// Starts the transfer library once per process and reads the process's
// file-creation mask (not thread-safe on its own: call it before threads
// use sessions). False when it cannot start.
bool StartTransferLibrary();

// A session with these settings; null when the library cannot give one.
SessionHandle OpenSession(SessionSettings settings);

// What a request asks only when the object changed: the header values,
// sent as given; an empty one is not sent. Both empty: a plain request.
struct Conditions {
    std::string ifModifiedSince;  // an HTTP date, best the server's own Last-Modified
    std::string ifNoneMatch;      // an entity tag as the server gave it
    bool Empty() const { return ifModifiedSince.empty() && ifNoneMatch.empty(); }
};

// True for a value that may stand in a request header: not empty, no
// control characters, not longer than a header line should be.
bool FitsHeader(std::string_view value);
// True for a date the If-Modified-Since header can carry.
bool IsHttpDate(std::string_view value);

// Fetches `url` into `file` and hands each try again, then the one result
// line (without line ends) to `onLine`. The report's code is kExitOk, one
// of the results above or the library's error number. With conditions, a
// "not modified" answer is kExitNotModified and leaves `file` as it was.
TransferReport Transfer(Session& session, const std::string& url, const std::string& file,
                        const std::function<void(std::string_view line)>& onLine,
                        const Conditions& conditions = {});

// True for a failure that may pass: a refused or reset connection, a
// time-out, or one of the HTTP statuses of kExitTryLater.
bool PassingFailure(int libraryCode, long httpStatus);
// The seconds to wait before try number `retry` + 2 (`retry` from 0): 1, 2,
// 4, ... up to 60; a Retry-After (seconds or a date, read at `now`) of up
// to 60 s takes its place, a longer one counts as 60.
int RetryWaitSeconds(int retry, std::string_view retryAfter, std::time_t now);

// The thread-safe text of an error number.
std::string ErrorText(int err);

}  // namespace pullpage
