// Checks shared by the reliability tests: the object database pair read
// byte by byte against its invariants, the mirror against the served
// site, curator's repairs run through its menus, and a robot run that can
// be interrupted at a chosen moment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/trawler/crawl_fixture.h"

namespace reliability {

using crawltest::CrawlFolder;
using crawltest::Files;

// What is wrong with a database pair, one line per fault; empty when the
// headers are intact, every index entry is valid (pointer in range, same
// path as its record), no data entry has an empty path and, when
// `noOwnerless`, every data record has an index entry.
std::vector<std::string> PairFaults(const std::string& dat, const std::string& ndx,
                                    bool noOwnerless);
// True when entry i of the index points to record i and both files have
// the same number of records.
bool Aligned(const std::string& dat, const std::string& ndx);

// What is wrong with the mirror: a file that is not byte for byte the
// served object of its place, or (with `complete`) a served object that
// is missing. `reachable` lists the web paths a full crawl reaches.
// Leftover temporary files of a fetch are allowed only when
// `allowTemporaries`; they too must be complete copies of a served file.
std::vector<std::string> MirrorFaults(CrawlFolder& folder,
                                      const std::vector<std::string>& reachable, bool complete,
                                      bool allowTemporaries);

// Every index entry names an object whose file is in the mirror.
std::vector<std::string> IndexedButMissing(CrawlFolder& folder);

// Runs curator in the robot folder on the site's pair: delete ownerless
// entries, then bad entries (answering every question), then quit.
// Returns curator's whole output; `exitCode` is 0 when both sessions
// ended as planned, else the first unexpected exit code.
std::string RunRepairs(CrawlFolder& folder, int* exitCode);

// The server's folder and the robot folder: anything the robot may write
// outside LocalPath shows up as a difference.
std::vector<std::string> RobotFolderFaults(CrawlFolder& folder);

// Waits (bounded) until no process of the group `pgid` is left.
bool WaitGroupGone(pid_t pgid, int timeoutMs);

// Trials for the long runs: RELIABILITY_TRIALS when set, else `fallback`.
int Trials(int fallback);

std::string Join(const std::vector<std::string>& lines);

}  // namespace reliability
