// Start-up and end of a robot run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/settingscheck.h"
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

// The exit code when the command line was answered at once (help,
// version); nothing when a run is to start.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line);
int ShowHelp();

// The busy flag "rbusy.<n>" of the run's instance number, once the run
// created it: the end of the run removes it (and so does its owner's end,
// for a way out that missed the run's end).
class BusyFlag {
  public:
    BusyFlag() = default;
    explicit BusyFlag(std::string path) : path_(std::move(path)) {}
    BusyFlag(BusyFlag&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    BusyFlag& operator=(BusyFlag&& other) noexcept;
    ~BusyFlag() { Remove(); }
    void Remove();

  private:
    std::string path_;
};

// The settings lines the robot does not understand, read at start-up.
using SettingsProblems = std::vector<common::SettingsProblem>;

// Everything up to the busy flag; the run configuration is fixed from the
// site choice on, and the run is made of it. Gives the instance number, or
// the exit code of a run that cannot start (no site file, site or pair;
// the pair held; the end of keyboard input or a signal in the site
// dialog).
struct Started {
    int instance = 0;
    std::optional<int> refused;
    std::unique_ptr<Run> run;  // with its database pair open
    BusyFlag busy;
    SettingsProblems problems;  // shown at start-up, logged once the log is open
};
Started StartRun(const CommandLine& line);
// The site file and the site, into `config`; the exit code when the run
// cannot go on with them (the pair missing among them).
std::optional<int> ChooseSite(RunConfig& config, const std::string& nickname,
                              const SettingsProblems& problems);
// The run's database pair opened; the exit code when another program
// holds it.
std::optional<int> OpenDatabase(Run& run);
// The site dialog; a non-empty `note` (why the dialog opened) heads it.
// Nothing when the dialog met an end of the program, or when the site file
// failed (`failure`, the run-time error report to make).
std::optional<common::SiteConfig> SelectSite(const SettingsProblems& problems,
                                             platform::RuntimeFailure& failure,
                                             const std::string& note = "");
// Claims the busy flag of the first free instance number from `n` on in
// the data folder. A flag that cannot be made is the run-time error
// report; its error number is given back negated.
int ClaimInstanceNumber(const std::string& dataDir, int n, BusyFlag& flag);
// Nothing when the user declines, or an end of the program came.
std::optional<PendingKey> ConfirmParameters(const RunConfig& config);

// The common end of every run that got past ClaimInstanceNumber: closing
// log lines, final write-back of the index, busy flag removed, files
// closed. Gives the exit code: `exitCode` (0 for every orderly end, 8
// instead when an object could not be got; 1 at the end of keyboard input,
// 128 + signal for a signal, an error number when LocalPath cannot be used
// or a write failed). A write that fails on the way (writefail.h) turns 0
// and 8 into its error number. `busy` goes once the index is saved.
int EndRun(Run& run, int exitCode = 0, BusyFlag busy = {});

}  // namespace trawler
