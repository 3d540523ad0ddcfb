// The run's log file. Both threads write through one open file; a lock
// around the building and writing of each line keeps lines whole, and each
// line is handed to the system before WriteLog returns, so a crash loses
// nothing that was logged.
#include "trawler/log.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/routines.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace trawler {

namespace {

constexpr size_t kMaxLine = 255;

std::mutex logMutex;
std::FILE* logFile = nullptr;
std::string logFileName;  // for the error report

std::string TimeStamp() {
    // One reading gives date and time together, so a line written just
    // after midnight can never carry the new time with the old date.
    const platform::LocalTime t = platform::Now();
    return common::TwoDigits(t.day) + "." + common::TwoDigits(t.month) + " " +
           common::TwoDigits(t.hour) + ":" + common::TwoDigits(t.minute) + ":" +
           common::TwoDigits(t.second);
}

}  // namespace

void OpenLog(const std::string& fileName) {
    std::string dir, name = fileName;
    common::SplitPath(fileName, dir, name);
    const bool exists = common::FileExists(name, dir);
    std::FILE* f = std::fopen(fileName.c_str(), exists ? "ab" : "wb");
    if (!f) platform::RuntimeErrorFromErrno(errno, fileName);
    std::lock_guard<std::mutex> lock(logMutex);
    logFile = f;
    logFileName = fileName;
}

void WriteLog(std::string_view message) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (!logFile) return;
    std::string line = TimeStamp() + " Trawler " + std::string(message);
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), logFile) != line.size() ||
        std::fflush(logFile) != 0) {
        const int err = errno;
        platform::RuntimeErrorFromErrno(err ? err : EIO, logFileName);
    }
}

void CloseLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
}

void ShowAndLog(std::string_view line) {
    con::WriteLn(line);
    WriteLog(line);
}

}  // namespace trawler
