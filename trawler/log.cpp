// The run's log file. Both threads write through one open file; a lock
// around the building and writing of each line keeps lines whole, and each
// line is handed to the system before Write returns, so a crash loses
// nothing that was logged. A line that cannot be written whole is cut off
// again, so the log always ends with a whole line.
#include "trawler/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "common/routines.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/fd.h"
#include "trawler/writefail.h"

namespace trawler {

namespace {

constexpr size_t kMaxLine = 255;

std::string TimeStamp() {
    // One reading gives date and time together, so a line written just
    // after midnight can never carry the new time with the old date.
    const platform::LocalTime t = platform::Now();
    return common::TwoDigits(t.day) + "." + common::TwoDigits(t.month) + " " +
           common::TwoDigits(t.hour) + ":" + common::TwoDigits(t.minute) + ":" +
           common::TwoDigits(t.second);
}

}  // namespace

void RunLog::Open(const std::string& fileName) {
    platform::Fd f(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!f) {
        failed_.Note(errno, fileName);
        return;
    }
    struct stat st {};
    if (::fstat(f.Get(), &st) != 0) {
        failed_.Note(errno, fileName);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = st.st_size;
    file_ = std::move(f);
    fileName_ = fileName;
}

namespace {

// The whole line, or nothing of it: a part that went out is cut off again
// to `size`, what the file held before. 0, or the errno of the failure.
int AppendWhole(int fd, off_t size, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t put = ::write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int err = put < 0 ? errno : ENOSPC;
            if (done > 0) (void)!::ftruncate(fd, size);
            return err;
        }
        done += static_cast<size_t>(put);
    }
    return 0;
}

}  // namespace

void RunLog::Write(std::string_view message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    std::string line = TimeStamp() + " Trawler " + std::string(message);
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    line += "\r\n";
    if (const int err = AppendWhole(file_.Get(), size_, line); err == 0) {
        size_ += static_cast<off_t>(line.size());
    } else {
        // The run ends on it; what it still has to say goes to the screen
        // only.
        file_.Reset();
        failed_.Note(err, fileName_);
    }
}

void RunLog::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.Reset();
}

void ShowAndLog(RunLog& log, std::string_view line) {
    con::WriteLn(line);
    log.Write(line);
}

}  // namespace trawler
