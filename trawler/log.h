// The run's log file: PATH/Trawler<n>.log, lines "DD.MM hh:mm:ss Trawler
// <message>" ending in CR LF, appended by every run with number n. Lines
// from both threads come out whole; each line is on disk before Write
// returns.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace trawler {

class FailedWrites;

// The run's log (Run::log). Before Open and after Close it writes
// nothing. A line that cannot be written is a failed write of the run,
// noted in `failed`.
class RunLog {
  public:
    explicit RunLog(FailedWrites& failed) : failed_(failed) {}
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // A log that cannot be opened is a failed write of the run
    // (writefail.h): the run ends in order and reports it as the run-time
    // error.
    void Open(const std::string& fileName);
    void Write(std::string_view message);
    void Close();

  private:
    FailedWrites& failed_;
    std::mutex mutex_;
    platform::Fd file_;
    std::string fileName_;  // for the error report
    // What the file holds: the run's instance is the only one that writes
    // it, so its size is known without asking for it at every line.
    off_t size_ = 0;
};

// The line in the current window of the screen and in the log.
void ShowAndLog(RunLog& log, std::string_view line);

}  // namespace trawler
