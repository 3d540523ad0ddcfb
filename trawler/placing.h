// Where fetched files wait, and how they reach their places under
// LocalPath, where they are recorded in the database.
//
// Fetched files wait under temporary names inside LocalPath that no mirror
// file can have ("#doc.tmp" for a document, "#pic<i>.tmp" for picture i of
// a document, "#ahead<n>.tmp" for a fetch that runs ahead of the crawl: a
// "#" never survives in a reference path). An object is recorded only once
// it stands in its place, so an end of the run at any moment before that
// leaves nothing recorded for it: the end removes the waiting files
// (DiscardUnplaced) and the pair stays aligned with the mirror. Every file
// reaches its place by a rename that never replaces an existing file.
#pragma once

#include <string>
#include <vector>

#include "trawler/fetch.h"

namespace trawler {

std::string DocumentTempFile(const std::string& localPath);
// Where the external fetcher reports on its fetch into `outputFile`: a
// name beside it that DiscardUnplaced removes too.
std::string ReportTempFile(const std::string& outputFile);
std::string PictureTempFile(const std::string& localPath, int i);
// Where the site's "/robots.txt" waits while it is read.
std::string RobotsTempFile(const std::string& localPath);
// Removes the fetched files that wait for their place; the end of a run
// leaves no temporary file in LocalPath.
void DiscardUnplaced(const std::string& localPath);

// Moves fetched objects to their places and records them. An object that
// cannot be placed is reported, counted as failed and not recorded.
void PlaceDoc(Run& run, const FetchResult& document);
void PlacePics(Run& run, const std::vector<FetchResult>& pictures);

}  // namespace trawler
