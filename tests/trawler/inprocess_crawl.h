// Crawls driven in the test's own code: the robot's walk (CrawlSite and
// the run's end) with a stand-in fetcher that serves a table from memory
// (fetcher.h UseFetcher), in a fresh folder per crawl. No server, no
// fetcher program, no terminal: what the walk asks for, in which order and
// on which thread, is seen directly.
//
// Each crawl runs in the test's own process, with no program started:
// everything the run keeps (its configuration, counters, log, database
// pair, validators, fetches ahead and failed writes) lives in the Run made
// for that crawl and goes with it, so every crawl starts afresh and the
// whole test program runs at once, not only one case per process as ctest
// runs it. The console and the keyboard stay the process's; standard input
// and output are turned to the crawl's folder while it runs.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/records.h"

namespace inproc {

// Nothing listens there: only the stand-in fetcher answers for it.
constexpr char kServer[] = "127.0.0.1:1";

// The stand-in's answer for one path; a path the table lacks is not found.
struct Answer {
    std::string bytes;
    std::string contentType = "text/html";
    long status = 200;
};
using Site = std::map<std::string, Answer>;  // path -> answer

// A picture's answer: bytes of its own for every name.
Answer Picture(const std::string& name);

struct CrawlSetup {
    Site site;
    int RecDepth = 1;
    int MaxNrLinks = 100;
    int MaxNrPics = 100;
    bool UseDBaseHTML = true;
    bool UseDBasePics = true;
    char answMaxLinks = 'g';
    char answMaxPics = 'g';
    int connections = 1;
    // Paths whose fetch finds the disk full: it notes the failed write
    // (writefail.h) and writes nothing.
    std::set<std::string> fullDisk;
    // Objects the pair holds before the run, as a run of the robot records
    // them.
    std::vector<std::string> recorded;
    // Fetches take 0 to 4 ms by their path, so those running ahead end in
    // another order than they started.
    bool uneven = false;
};

struct Request {
    std::string path;
    bool ahead = false;  // on a worker thread, ahead of the crawl
};

// What a crawl left.
struct Crawled {
    std::optional<int> stop;  // what CrawlSite returned
    int exitCode = -1;        // what the run's end made of it
    std::vector<Request> requests;
    std::map<std::string, std::string> mirror;  // file below LocalPath -> bytes
    std::string dat, ndx;                       // the pair's bytes
    std::vector<std::string> log;               // the messages, without time stamps
    std::vector<std::string> screen;            // the plain lines written

    std::vector<std::string> Asked() const;       // the requests' paths in order
    std::vector<std::string> IndexPaths() const;  // the index entries' paths, header left out
    std::set<std::string> MirrorFiles() const;
    bool Logged(const std::string& line) const;
    bool Shown(const std::string& line) const;
};

// One crawl of `setup` from the start document "/index.html", unattended,
// to the run's end.
Crawled Crawl(const CrawlSetup& setup);

}  // namespace inproc
