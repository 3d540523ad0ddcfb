// A file of fixed-size records.
//
// Records are accessed whole, with positioned reads and writes; the number
// of records is always taken from the file's current size (a partial tail
// does not count). Every operation that can fail answers with an error
// number (errors.h), 0 when it succeeded: a missing file at open, a read
// past the last whole record (100), a write that fails or comes out short
// (101, or the mapped errno such as 112 for a full disk). Nothing here ends
// the program: the caller that gives up makes the run-time error report
// from the number, Path() and LastErrno().
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/errors.h"

namespace platform {

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens an existing file for reading and writing (others may open it
    // too).
    [[nodiscard]] int Open(const std::string& path, int recordSize);
    // Creates the file anew, empty, replacing an existing one.
    [[nodiscard]] int Create(const std::string& path, int recordSize);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The file last opened or created, also after a failure to open it.
    const std::string& Path() const { return path_; }

    // Whole records in the file now; 0 for a file that is not open.
    int64_t Count() const;
    [[nodiscard]] int Read(int64_t n, std::span<unsigned char> record) const;
    // A partly written record is cut off again.
    [[nodiscard]] int Write(int64_t n, std::span<const unsigned char> record);
    [[nodiscard]] int Append(std::span<const unsigned char> record) {
        return Write(Count(), record);
    }
    [[nodiscard]] int Truncate(int64_t n);  // keep records 0 .. n-1
    [[nodiscard]] int Sync();
    // The errno behind the last failure (0 for a read past the end or a
    // short write, which no errno stands behind).
    int LastErrno() const { return lastErrno_; }
    // The run-time error report of failure `code` of this file, for the
    // caller that ends on it.
    RuntimeFailure Failure(int code) const { return {code, path_, lastErrno_, {}}; }

    // An advisory exclusive lock on the whole file (flock), asked for
    // without waiting; held until Close. False when another process holds
    // it. A robot run holds its data file's lock for the whole run.
    bool TryLock();

  private:
    // Keeps `err` for LastErrno() and gives `number`.
    int Failed(int err, int number) const;
    // The same with the error number mapped from `err` for this file.
    int FailedOn(int err) const;
    int WriteFailedOn(int err) const;

    int fd_ = -1;
    int recordSize_ = 0;
    std::string path_;
    // A const read notes its failure too.
    mutable int lastErrno_ = 0;
};

}  // namespace platform
