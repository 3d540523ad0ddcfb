// The transfer rules of the tool set, in one place for the fetcher program
// and for the robot's own fetches: http and https only, up to 10
// redirects, the time limits, the agent name, the certificate checks, the
// body written to a temporary file beside FILE that becomes FILE only when
// the whole body arrived with a 2xx answer, the result numbering and the
// one line that says what happened.
//
// A session owns one transfer handle and is reused for many transfers, so
// connections stay open between them and TLS sessions are resumed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pullpage {

// Results beside the transfer library's own error numbers.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitHttpError = 22;   // final status not 2xx
constexpr int kExitWriteError = 23;  // FILE or its temporary file could not be written
constexpr int kExitDiskFull = 112;   // the same for want of space (the robot's disk-full number)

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
    // A share handle (CURLSH*) that several sessions use for their name
    // look-ups, TLS sessions and connections; null for none.
    void* share = nullptr;
    // Asked while a transfer runs (at least once a second): true ends it
    // soon, with the library's "aborted" number.
    std::function<bool()> stop;
    TempFileWatch watch;
};

struct Session;
struct SessionClose {
    void operator()(Session* session) const;
};
using SessionHandle = std::unique_ptr<Session, SessionClose>;

// Starts the transfer library once per process (not thread-safe on its
// own: call it before threads use sessions). False when it cannot start.
bool StartTransferLibrary();

// A session with these settings; null when the library cannot give one.
SessionHandle OpenSession(SessionSettings settings);

// Fetches `url` into `file` and hands the one result line (without its
// line end) to `onLine`. Returns kExitOk, kExitHttpError, kExitWriteError
// or the library's error number.
int Transfer(Session& session, const std::string& url, const std::string& file,
             const std::function<void(std::string_view line)>& onLine);

}  // namespace pullpage
