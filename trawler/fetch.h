// Fetching one object with the configured fetcher and taking the result
// over (counting, reporting); placing it is placing.h's business.
//
// The fetch and the taking over are two steps, so that a fetch can run
// ahead of the step that reports what an earlier one brought. A fetch that
// ran ahead is taken over at the crawl's turn for its object, under the
// name the crawl's own fetch would have written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "pullpage/transfer.h"
#include "trawler/fetcher.h"
#include "trawler/references.h"
#include "trawler/scanner.h"
#include "trawler/state.h"

namespace trawler {

// The start document is fetched whatever the database holds and is never
// recorded in it; linked documents follow UseDBaseHTML.
enum class DocumentRole { Start, Linked };

enum class FetchStatus {
    Fetched,      // `file` holds the object
    Failed,       // the fetcher brought nothing
    TooLarge,     // larger than MAXSIZE: left out, not a failure
    AlreadyHere,  // the database holds the object: not fetched
    NoPath,       // an emptied reference: nothing to do
    Stopped,      // the run is ending (stop.h): nothing to take over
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
FetchResult FetchDocument(Run& run, const std::string& path, DocumentRole role);
// The same for picture number `i` (from 1) of a document.
FetchResult FetchPicture(Run& run, const std::string& path, int i);
// True when the crawl, asking for the object now, would run the fetcher
// (the database does not hold it, or is not asked for objects of its kind).
bool WouldFetch(Run& run, const std::string& path, ObjectKind kind);
// What the database would answer for an object it holds.
FetchResult AlreadyHere(const Run& run, const std::string& path);
// One run of the fetcher into `outputFile`, after its turn, its call and
// output shown in the message area.
FetchResult RunFetcher(Run& run, const std::string& path, const std::string& outputFile,
                       const pullpage::Conditions& conditions = {});

// The path a fetched document's relative references start from: the one
// it finally came from after redirects, else its own `path`.
std::string ScanBase(const FetchResult& document, const std::string& path);

// With DOCUMENTS any: whether an answer is a document to scan. Its media
// type decides (text/html, application/xhtml+xml); without one, the
// path's ending (.html, .htm) or a beginning `head` that looks like HTML.
bool AnswerIsDocument(std::string_view contentType, std::string_view path, std::string_view head);
// The same for a fetched object, its file's beginning read.
bool FetchedIsDocument(const FetchResult& result);

// What the log calls the crawl's step for an object of `kind`.
std::string Caller(ObjectKind kind);

// The second step: counts and reports the result. True when there is a
// fetched object to go on with.
bool TakeFetched(Run& run, const FetchResult& result, ObjectKind kind);

}  // namespace trawler
