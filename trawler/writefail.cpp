// The failed write that ends the run.
#include "trawler/writefail.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/routines.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "pullpage/transfer.h"
#include "trawler/log.h"
#include "trawler/panels.h"

namespace trawler {

// The test and the store share one lock, so when two threads fail together the second finds the
// flag set and drops its failure; first_ is written at most once.
void FailedWrites::Keep(WriteFailure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_.load(std::memory_order_relaxed)) return;
    first_ = std::move(failure);
    // Raised only after first_ is filled: the release pairs with the acquire in Any(), so a thread
    // that sees true there finds a complete failure.
    failed_.store(true, std::memory_order_release);
}

bool IsWriteErrno(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EIO:
        case EFBIG:
        case EROFS:
            return true;
        default:
            return false;
    }
}

// An `err` of 0 stands for a short write, which leaves no errno to describe, so a fixed text
// becomes the reason.
void FailedWrites::Note(int err, const std::string& file) {
    Keep(
        WriteFailure{platform::WriteErrorNumber(err, file), file,
                     err != 0 ? std::generic_category().message(err) : "the write came out short"});
}

void FailedWrites::NoteRead(int code, int err, const std::string& file) {
    Keep(WriteFailure{
        code, file,
        err != 0 ? std::generic_category().message(err) : platform::ErrorNumberText(code), true});
}

void FailedWrites::NoteFetcherExit(int exitCode, const std::string& file) {
    if (exitCode == pullpage::kExitDiskFull) {
        // Only an exit code arrives here, so the reason is taken from ENOSPC, giving the same
        // wording as Note(ENOSPC, file).
        Keep(WriteFailure{platform::kDiskFull, file, std::generic_category().message(ENOSPC)});
    } else if (exitCode == pullpage::kExitWriteError) {
        Keep(WriteFailure{platform::kWriteFailed, file, "the fetcher could not write it"});
    }
}

WriteFailure FailedWrites::First() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
}

std::optional<int> FailedWrites::Tell(RunLog& log) {
    if (!Any()) return std::nullopt;
    // Works on a copy, so the mutex is not held during the output below.
    const WriteFailure failure = First();
    if (!told_) {
        told_ = true;
        SelectLogPanelBottom();
        con::TextColor(con::LightRed);
        ShowAndLog(log, (failure.read ? "cannot read " : "cannot write ") + failure.file + " (" +
                            failure.reason + "); the run ends.");
        con::TextColor(con::White);
    }
    // Repeated calls return the same code; told_ silences only the message.
    return failure.code;
}

}  // namespace trawler
