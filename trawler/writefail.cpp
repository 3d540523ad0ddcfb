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
namespace {

struct Noted {
    std::mutex mutex;
    WriteFailure first;
    std::atomic<bool> failed{false};
    bool told = false;  // main thread only
};

// Never destroyed: a thread may note a failure while the program exits.
Noted& TheNoted() {
    static Noted* noted = new Noted;
    return *noted;
}

void Note(WriteFailure failure) {
    Noted& n = TheNoted();
    std::lock_guard<std::mutex> lock(n.mutex);
    if (n.failed.load(std::memory_order_relaxed)) return;
    n.first = std::move(failure);
    n.failed.store(true, std::memory_order_release);
}

}  // namespace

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

void NoteWriteFailure(int err, const std::string& file) {
    Note(
        WriteFailure{platform::WriteErrorNumber(err, file), file,
                     err != 0 ? std::generic_category().message(err) : "the write came out short"});
}

void NoteReadFailure(int code, int err, const std::string& file) {
    Note(WriteFailure{
        code, file,
        err != 0 ? std::generic_category().message(err) : platform::ErrorNumberText(code), true});
}

void NoteFetcherExit(int exitCode, const std::string& file) {
    if (exitCode == pullpage::kExitDiskFull) {
        Note(WriteFailure{platform::kDiskFull, file, std::generic_category().message(ENOSPC)});
    } else if (exitCode == pullpage::kExitWriteError) {
        Note(WriteFailure{platform::kWriteFailed, file, "the fetcher could not write it"});
    }
}

bool WriteFailed() { return TheNoted().failed.load(std::memory_order_acquire); }

WriteFailure FirstWriteFailure() {
    Noted& n = TheNoted();
    std::lock_guard<std::mutex> lock(n.mutex);
    return n.first;
}

std::optional<int> TellWriteFailure() {
    if (!WriteFailed()) return std::nullopt;
    const WriteFailure failure = FirstWriteFailure();
    if (!TheNoted().told) {
        TheNoted().told = true;
        SelectLogPanelBottom();
        con::TextColor(con::LightRed);
        ShowAndLog((failure.read ? "cannot read " : "cannot write ") + failure.file + " (" +
                   failure.reason + "); the run ends.");
        con::TextColor(con::White);
    }
    return failure.code;
}

void ClearWriteFailure() {
    Noted& n = TheNoted();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.first = WriteFailure{};
    n.failed.store(false, std::memory_order_release);
    n.told = false;
}

}  // namespace trawler
