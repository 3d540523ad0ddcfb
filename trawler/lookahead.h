// Fetches that run ahead of the crawl. With CONNECTIONS above 1, worker
// threads fetch the objects the crawl says it will ask for next, each
// into a name of its own inside LocalPath that no mirror file can have
// ("#ahead<n>.tmp"), and keep what the fetcher brought and printed until
// the crawl's turn for that object comes. The crawl takes the results
// over in its own order, so nothing it shows, records or places depends
// on which fetch ended first. With CONNECTIONS 1 every call here does
// nothing and no thread is started.
//
// A path is fetched ahead at most once per run, and never after the crawl
// fetched it itself. A result the crawl will not ask for is dropped and
// its file deleted; nothing of it is ever recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trawler/fetcher.h"
#include "trawler/scanner.h"
#include "trawler/state.h"

namespace trawler {

// How many documents the crawl need announce: 0 when nothing runs ahead.
int AheadWindow(const Run& run);

// The first `n` entries of a document's picture list, announced once the
// picture question is answered; replaces the pictures announced before.
// Pictures the database holds (when it is asked) and second namings are
// left out.
void AheadPictures(Run& run, const std::string& server, const std::string& localPath,
                   const RefList& pictures, int n);
// The picture loop is over: the pictures it did not take are dropped.
void EndOfPictures();
// The documents the walk will ask for, in its order; replaces the
// documents announced before. Those the database holds (when it is asked)
// are left out.
void AheadDocuments(Run& run, const std::string& server, const std::string& localPath,
                    const std::vector<std::string>& documents);

// The first `n` links of the document being processed, which the walk
// follows right after it: fetched before the walk's documents. The walk's
// next announcement replaces them.
void AheadLinks(Run& run, const std::string& server, const std::string& localPath,
                const RefList& links, int n);

struct AheadFetch {
    std::string file;  // where the fetcher wrote
    FetcherOutcome outcome;
    std::vector<std::string> lines;  // what the fetcher printed
};
// The crawl's turn for `path`: the fetch that ran ahead for it, waited for
// while it still runs (an ending signal is taken up meanwhile). Nothing
// when none ran; the crawl then fetches the path itself, and it is never
// fetched ahead after that.
std::optional<AheadFetch> TakeAhead(const std::string& path);
// The crawl will not ask for `path` at this turn (its object is here).
void DropAhead(const std::string& path);

// Ends the fetches: running fetchers are sent SIGTERM and waited for, the
// workers end, and every result not taken is deleted. Later calls above
// do nothing.
void StopAhead();

// True for the names the fetches ahead write into.
bool IsAheadTempName(const std::string& name);

}  // namespace trawler
