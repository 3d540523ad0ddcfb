// Start-up and end of a robot run.
#pragma once

#include <string>

#include "common/siteconfig.h"
#include "trawler/crawl.h"
#include "trawler/state.h"

namespace trawler {

int TrawlerMain(int argc, char** argv);

// What the command line asks for.
struct CommandLine {
    std::string nickname;
    bool unattended = false;
};

// Everything up to the crawl; the run configuration is fixed from the
// site choice on. Gives what the confirmation leaves for the crawl.
PendingKey StartRun(int argc, char** argv);
void ParseCommandLine(int argc, char** argv, CommandLine& line);
[[noreturn]] void ShowHelp();
// The site file, the site and the database pair, into `config`.
void OpenRunFiles(RunConfig& config, const std::string& nickname);
// The site dialog; a non-empty `note` (why the dialog opened) heads it.
common::SiteConfig SelectSite(const std::string& note = "");
// Claims the busy flag of the first free instance number from `n` on.
int ClaimInstanceNumber(int n);
PendingKey ConfirmParameters();

// The common end of every run that got past ClaimInstanceNumber: closing
// log lines, final write-back of the index, busy flag removed, files
// closed. Exits with `exitCode` (0 for every orderly end, 8 instead when
// an object could not be got; 1 at the end of keyboard input, 128 + signal
// for a signal, an error number when LocalPath cannot be used or a write
// failed). A write that fails on the way (writefail.h) turns 0 and 8 into
// its error number.
[[noreturn]] void EndRun(int exitCode = 0);

}  // namespace trawler
