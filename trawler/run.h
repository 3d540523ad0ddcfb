// Start-up and end of a robot run.
#pragma once

namespace trawler {

int TrawlerMain(int argc, char** argv);

void StartRun(int argc, char** argv);
void ParseCommandLine(int argc, char** argv);
[[noreturn]] void ShowHelp();
void OpenRunFiles();
void SelectSite();
int ClaimInstanceNumber(int n);
void ConfirmParameters();

// The common end of every run that got past ClaimInstanceNumber: closing
// log lines, final write-back of the index, busy flag removed, files
// closed. Exits with `exitCode` (0 for every orderly end; 1 at the end of
// keyboard input, 128 + signal for a signal).
[[noreturn]] void EndRun(int exitCode = 0);

}  // namespace trawler
