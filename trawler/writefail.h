// A write of the run that failed: a file of the mirror, the database pair,
// the log, or a temporary file. Going on would only fail again (a full
// disk stays full) and leave records the index never names, so the run
// ends at once and in order, with the failure's error number (112 for a
// full disk) as its exit code.
//
// Any thread may note a failure (the index writer, a fetch running ahead);
// the main thread takes it up before it starts anything new (stop.h) and
// the run returns to its end. The first failure noted is the one reported.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace trawler {

class RunLog;

struct WriteFailure {
    int code = 0;  // error number (errors.h): 112 for a full disk
    std::string file;
    std::string reason;  // what the system says about it
    bool read = false;   // a read of the database pair failed
};

// True for the errno of a write that failed for the disk's sake (no space,
// a quota, an I/O error, a file system gone read-only) rather than for one
// object's (a name taken by a folder, say), which the run survives.
bool IsWriteErrno(int err);

// The run's failed writes (Run::failedWrites). The first failure wins;
// later ones are dropped. Safe from any thread.
class FailedWrites {
  public:
    void Note(int err, const std::string& file);
    // Read failure `code` (errors.h: 100 for a read past the last whole
    // record) with the errno `err` behind it, or 0: the run ends on it as
    // on a failed write.
    void NoteRead(int code, int err, const std::string& file);
    // A fetcher's exit code that says it could not write `file`; other
    // codes note nothing.
    void NoteFetcherExit(int exitCode, const std::string& file);

    bool Any() const { return failed_.load(std::memory_order_acquire); }
    WriteFailure First() const;

    // Main thread only: after a failed write, the line naming it on the
    // screen and in `log` (once), and its error number; empty when no
    // write failed.
    std::optional<int> Tell(RunLog& log);

  private:
    void Keep(WriteFailure failure);

    mutable std::mutex mutex_;
    WriteFailure first_;
    std::atomic<bool> failed_{false};
    bool told_ = false;  // main thread only
};

}  // namespace trawler
