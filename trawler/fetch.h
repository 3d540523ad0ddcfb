// Fetching one object with the external fetcher, and moving fetched files
// to their places under LocalPath.
//
// A document is fetched into LocalPath/tmp.html; a picture into a
// temporary name of its own ("#pic<i>.tmp", a "#" never survives in a
// reference path, so no mirrored file can have that name). Every file
// reaches its place by a rename that never replaces an existing file.
#pragma once

#include <string>

#include "common/records.h"
#include "trawler/scanner.h"

namespace trawler {

// The object being fetched, its index entry once recorded, and the slot
// of that entry in the index cache (0 when not recorded).
struct ObjectRecord {
    common::DataRecord data;
    common::IndexRecord entry;
    int slot = 0;
};

// True when a key was typed while the robot works (never at the end of
// the keyboard input).
bool KeyWaiting();

void FillObject(ObjectRecord& object, const std::string& server, const std::string& path);

std::string TmpDocFile(const std::string& localPath);
std::string PictureTempFile(const std::string& localPath, int i);

// True when the document was fetched (to be scanned and placed); false
// when it was skipped as already here or the fetch failed. A pending "q"
// opens the halt question first.
bool GetDoc(const std::string& server, const std::string& path, const std::string& localPath,
            ObjectRecord& object);
// The same for picture number `i` of a document (no halt question).
bool GetPic(const std::string& server, const std::string& path, const std::string& localPath,
            int i, ObjectRecord& object);
// One run of the fetcher; true when it ended with 0 and left `outputFile`.
bool FetchObject(const std::string& localPath, const std::string& server, const std::string& path,
                 const std::string& outputFile);

// `slot` (and `slots[i]`) name the index entries that become safe to save
// once the object is in place.
void PlaceDoc(const std::string& localPath, const std::string& path, int slot);
void PlacePics(const std::string& localPath, const RefList& pictures, const std::vector<int>& slots);

}  // namespace trawler
