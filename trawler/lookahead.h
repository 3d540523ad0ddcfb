// Fetches that run ahead of the crawl. With CONNECTIONS above 1, worker
// threads fetch the objects the crawl will ask for next, each into a name
// of its own inside LocalPath that no mirror file can have
// ("#ahead<n>.tmp"), and keep what the fetcher brought and printed until
// the crawl's turn for that object comes. The crawl takes the results
// over in its own order, so nothing it shows, records or places depends
// on which fetch ended first. With CONNECTIONS 1 every call here does
// nothing and no thread is started.
//
// What runs ahead is foreseen from where the crawl says it is (its walk,
// the document it expands, that document's pictures) and from the
// documents and stylesheets fetched ahead, which the workers read as soon
// as they arrive: their pictures and links join the plan in the order the
// walk will meet them. Only what the walk is sure to ask for is fetched:
// the limits on links and pictures as the unattended answers (or, when a
// user decides, the allowance) keep them, each document at the depth the
// walk will meet it. The database is asked on the crawl's thread only.
//
// A path is fetched ahead at most once per run, and never after the crawl
// fetched it itself. A result the crawl will not ask for is dropped and
// its file deleted; nothing of it is ever recorded.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "trawler/fetcher.h"
#include "trawler/scanner.h"
#include "trawler/state.h"

namespace trawler {

// For each document the crawl expanded, the most link levels left below
// it (crawl.h's Expansions): the walk expands a document met again only
// with more levels than before.
using ExpandedLevels = std::unordered_map<std::string, int>;

// How many of `n` entries a limit question on `allowed` of them keeps,
// when that is known before it is asked: always without the question, and
// in unattended mode from the configured answer. -1 when a user decides.
int EntriesKept(const RunConfig& config, int n, int allowed, char unattendedAnswer);

// How many documents of its walk the crawl need announce at most: 0 when
// nothing runs ahead.
int AheadWindow(const Run& run);

// One level of the walk's stack: the documents still to come in it, in
// order, and the link levels left below each of them.
struct AheadLevel {
    std::vector<std::string> documents;
    int levelsLeft = 0;
};
// The walk is at `document`, about to get it with `levelsLeft` levels
// below it; after it come `rest`, deepest level first. `expanded` stays
// the crawl's for the run.
void AheadWalk(Run& run, const std::string& server, const std::string& localPath,
               const std::string& document, int levelsLeft, std::vector<AheadLevel> rest,
               const ExpandedLevels& expanded);

// The document being expanded (with `levelsLeft` levels below it) was
// scanned: the walk follows the first `followed` of its links once its
// pictures are done; -1 when a user's answer decides that.
void AheadLinks(Run& run, const std::string& server, const std::string& localPath,
                const RefList& links, int followed, int levelsLeft, const ExpandedLevels& expanded);

// The first `n` entries of a document's picture list, announced once the
// picture question is answered; replaces the pictures announced before.
void AheadPictures(Run& run, const std::string& server, const std::string& localPath,
                   const RefList& pictures, int n);
// The picture loop is over: the pictures it did not take are dropped.
void EndOfPictures(Run& run);

struct AheadFetch {
    std::string file;  // where the fetcher wrote
    FetcherOutcome outcome;
    std::vector<std::string> lines;  // what the fetcher printed
};
// The crawl's turn for `path`: the fetch that ran ahead for it, waited for
// while it still runs (nothing when an end of the run is asked meanwhile). Nothing
// when none ran; the crawl then fetches the path itself, and it is never
// fetched ahead after that.
std::optional<AheadFetch> TakeAhead(Run& run, const std::string& path);
// The crawl will not ask for `path` at this turn (its object is here).
void DropAhead(Run& run, const std::string& path);

// Ends the fetches: running fetchers are sent SIGTERM and waited for, the
// workers end, and every result not taken is deleted. Later calls above
// do nothing. The pool (Run::ahead, made on the first announcement) stops
// so when the run goes too.
void StopAhead(Run& run);

// True for the names the fetches ahead write into.
bool IsAheadTempName(const std::string& name);

}  // namespace trawler
