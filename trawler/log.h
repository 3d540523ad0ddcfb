// The run's log file: PATH/Trawler<n>.log, lines "DD.MM hh:mm:ss Trawler
// <message>" ending in CR LF, appended by every run with number n. Lines
// from both threads come out whole; each line is on disk before WriteLog
// returns.
#pragma once

#include <string_view>

namespace trawler {

void OpenLog();   // run.logFileName; a failure is the run-time error report
void WriteLog(std::string_view message);
void CloseLog();

}  // namespace trawler
