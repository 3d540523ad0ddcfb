// The run's log file: PATH/Trawler<n>.log, lines "DD.MM hh:mm:ss Trawler
// <message>" ending in CR LF, appended by every run with number n. Lines
// from both threads come out whole; each line is on disk before WriteLog
// returns.
#pragma once

#include <string>
#include <string_view>

namespace trawler {

// A log that cannot be opened is a failed write of the run (writefail.h):
// the run ends in order and reports it as the run-time error.
void OpenLog(const std::string& fileName);
void WriteLog(std::string_view message);
void CloseLog();

// The line in the current window of the screen and in the log.
void ShowAndLog(std::string_view line);

}  // namespace trawler
