// Fetching one object with the external fetcher, taking the result over
// (counting, reporting, recording in the database), and moving fetched
// files to their places under LocalPath.
//
// The fetch and the taking over are two steps, so that a fetch can run
// ahead of the step that records what an earlier one brought.
//
// A document is fetched into LocalPath/tmp.html; a picture into a
// temporary name of its own ("#pic<i>.tmp", a "#" never survives in a
// reference path, so no mirrored file can have that name). Every file
// reaches its place by a rename that never replaces an existing file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "trawler/references.h"
#include "trawler/scanner.h"

namespace trawler {

// The start document is fetched whatever the database holds and is never
// recorded in it; linked documents follow UseDBaseHTML.
enum class DocumentRole { Start, Linked };

// True when a key was typed while the robot works (never at the end of
// the keyboard input).
bool KeyWaiting();

std::string TmpDocFile(const std::string& localPath);
std::string PictureTempFile(const std::string& localPath, int i);

enum class FetchStatus {
    Fetched,      // `file` holds the object
    Failed,       // the fetcher brought nothing
    AlreadyHere,  // the database holds the object: not fetched
    NoPath,       // an emptied reference: nothing to do
};

struct FetchResult {
    common::DataRecord data;  // the object as the database records it
    FetchStatus status = FetchStatus::NoPath;
    int exitCode = 0;     // the fetcher's; -1 when it could not be started
    std::string file;     // where the fetcher wrote
    bool record = false;  // the database was asked, so a fetched object goes into it
};

// The first step: asks the database whether the object is here and, when
// not, runs the fetcher (its window shows the call and its output).
FetchResult FetchDocument(const std::string& server, const std::string& path,
                          const std::string& localPath, DocumentRole role);
// The same for picture number `i` (from 1) of a document.
FetchResult FetchPicture(const std::string& server, const std::string& path,
                         const std::string& localPath, int i);
// One run of the fetcher into `outputFile`.
FetchResult RunFetcher(const std::string& localPath, const std::string& server,
                       const std::string& path, const std::string& outputFile);

// The second step: counts and reports the result and records a fetched
// object. The slot of its index entry (0 when none was recorded), or
// nothing when there is no fetched object to go on with.
std::optional<int> TakeFetched(const FetchResult& result, ObjectKind kind);

// `slot` (and `slots[i]`) name the index entries that become safe to save
// once the object is in place.
void PlaceDoc(const std::string& localPath, const std::string& path, int slot);
void PlacePics(const std::string& localPath, const RefList& pictures,
               const std::vector<int>& slots);

}  // namespace trawler
