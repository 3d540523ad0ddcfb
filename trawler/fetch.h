// Fetching one object with the external fetcher, taking the result over
// (counting, reporting), and moving fetched files to their places under
// LocalPath, where they are recorded in the database.
//
// The fetch and the taking over are two steps, so that a fetch can run
// ahead of the step that reports what an earlier one brought.
//
// Fetched files wait under temporary names inside LocalPath that no mirror
// file can have ("#doc.tmp" for a document, "#pic<i>.tmp" for picture i of
// a document, "#ahead<n>.tmp" for a fetch that runs ahead of the crawl: a
// "#" never survives in a reference path). A fetch that ran ahead is taken
// over at the crawl's turn for its object, under the name the crawl's own
// fetch would have written. An object is
// recorded only once it stands in its place, so an end of the run at any
// moment before that leaves nothing recorded for it: the end removes the
// waiting files (DiscardUnplaced) and the pair stays aligned with the
// mirror. Every file reaches its place by a rename that never replaces an
// existing file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "pullpage/transfer.h"
#include "trawler/references.h"
#include "trawler/robots.h"
#include "trawler/scanner.h"

namespace trawler {

// The start document is fetched whatever the database holds and is never
// recorded in it; linked documents follow UseDBaseHTML.
enum class DocumentRole { Start, Linked };

// True when a key was typed while the robot works (never at the end of
// the keyboard input).
bool KeyWaiting();

std::string DocumentTempFile(const std::string& localPath);
// Where the external fetcher reports on its fetch into `outputFile`: a
// name beside it that DiscardUnplaced removes too.
std::string ReportTempFile(const std::string& outputFile);
std::string PictureTempFile(const std::string& localPath, int i);
// Removes the fetched files that wait for their place; the end of a run
// leaves no temporary file in LocalPath.
void DiscardUnplaced(const std::string& localPath);

enum class FetchStatus {
    Fetched,      // `file` holds the object
    Failed,       // the fetcher brought nothing
    TooLarge,     // larger than MAXSIZE: left out, not a failure
    AlreadyHere,  // the database holds the object: not fetched
    NoPath,       // an emptied reference: nothing to do
};

struct FetchResult {
    common::DataRecord data;  // the object as the database records it
    FetchStatus status = FetchStatus::NoPath;
    int exitCode = 0;     // the fetcher's; -1 when it could not be started
    std::string file;     // where the fetcher wrote
    bool record = false;  // the database was asked, so a placed object goes into it
    // What the fetcher reported; empty (0) when it could not tell.
    long httpStatus = 0;       // of the final answer
    std::string contentType;   // media type, lower-case, no parameters
    std::string finalUrl;      // where the answer came from, after redirects
    std::string lastModified;  // header values as sent
    std::string etag;
    std::vector<std::string> retryLines;  // one per try again, for the log
    // With UPDATE on: placing replaces the mirror's copy; an object asked
    // for again has its record at `recordAt` rewritten, not a new one.
    bool replace = false;
    int64_t recordAt = 0;
    bool hadCopy = false;    // the mirror held a copy when it was asked for
    bool upToDate = false;   // AlreadyHere because the server said so ...
    bool sentAgain = false;  // ... or sent the very bytes the mirror holds
};

// The first step: asks the database whether the object is here and, when
// not, runs the fetcher (its window shows the call and its output).
FetchResult FetchDocument(const std::string& server, const std::string& path,
                          const std::string& localPath, DocumentRole role);
// The same for picture number `i` (from 1) of a document.
FetchResult FetchPicture(const std::string& server, const std::string& path,
                         const std::string& localPath, int i);
// True when the crawl, asking for the object now, would run the fetcher
// (the database does not hold it, or is not asked for objects of its kind).
bool WouldFetch(const std::string& server, const std::string& path, ObjectKind kind);
// What the database would answer for an object it holds.
FetchResult AlreadyHere(const std::string& server, const std::string& path);
// The least time between the starts of two requests to the server: the
// larger of DELAY and `siteMs` (the site's own wish). Every fetch waits
// its turn in one place, so fetches running side by side share the pause.
void SetRequestPause(int siteMs);
// Waits until the next request may start and takes that turn.
void WaitForRequestTurn();
// Takes the next turn and gives its moment, for a caller that waits
// for it itself.
std::chrono::steady_clock::time_point TakeRequestTurn();

// With ROBOTS on: fetches "/robots.txt" once (neither recorded nor placed;
// a file that cannot be got forbids nothing), keeps its rules for the run
// and takes its Crawl-delay as the site's pause. Called before the first
// fetch of the crawl.
void ReadSiteRobots(const std::string& server, const std::string& localPath);
// The rules the scan applies: nothing with ROBOTS off.
const RobotsRules* SiteRobots();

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
FetcherOutcome RunConfiguredFetcher(const std::string& url, const std::string& outputFile,
                                    const std::function<void(std::string_view line)>& onLine,
                                    const pullpage::Conditions& conditions = {});
// Ends every built-in fetch in progress soon (within about a second):
// each removes its temporary file and gives a non-zero exit code. Fetches
// started after the call are not affected.
void AbortBuiltinFetches();

// One run of the fetcher into `outputFile`, after its turn, its call and
// output shown in the message area.
FetchResult RunFetcher(const std::string& localPath, const std::string& server,
                       const std::string& path, const std::string& outputFile,
                       const pullpage::Conditions& conditions = {});

// The address of an object of the site: over https once the start
// document moved there on its own server, over http until then.
std::string ObjectUrl(const std::string& server, const std::string& path);
// After the start document's fetch: true when `finalUrl` is `startUrl`'s
// server over https where it was asked over http.
bool StartMovedToHttps(const std::string& startUrl, const std::string& finalUrl);

// The path a fetched document's relative references start from: the one
// it finally came from after redirects, else its own `path`.
std::string ScanBase(const FetchResult& document, const std::string& path);

// With DOCUMENTS any: whether an answer is a document to scan. Its media
// type decides (text/html, application/xhtml+xml); without one, the
// path's ending (.html, .htm) or a beginning `head` that looks like HTML.
bool AnswerIsDocument(std::string_view contentType, std::string_view path, std::string_view head);
// The same for a fetched object, its file's beginning read.
bool FetchedIsDocument(const FetchResult& result);

// The second step: counts and reports the result. True when there is a
// fetched object to go on with.
bool TakeFetched(const FetchResult& result, ObjectKind kind);

// Moves fetched objects to their places and records them. An object that
// cannot be placed is reported, counted as failed and not recorded.
void PlaceDoc(const std::string& localPath, const FetchResult& document);
void PlacePics(const std::string& localPath, const std::vector<FetchResult>& pictures);

}  // namespace trawler
