// A file of fixed-size records.
//
// Records are accessed whole, with positioned reads and writes; the number
// of records is always taken from the file's current size (a partial tail
// does not count). Any failure is the run-time error report: a missing file
// at open, a read past the last whole record (100), a write that fails or
// comes out short (101, or the mapped errno such as 112 for a full disk).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens an existing file for reading and writing (others may open it
    // too). A failure is the run-time error report.
    void Open(const std::string& path, int recordSize);
    // Creates the file anew, empty, replacing an existing one.
    void Create(const std::string& path, int recordSize);
    // Opens without the run-time error report: returns the error number.
    int TryOpen(const std::string& path, int recordSize);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    int64_t Count() const;  // whole records in the file now
    void Read(int64_t n, std::span<unsigned char> record) const;
    void Write(int64_t n, std::span<const unsigned char> record);
    // Write without the run-time error report: 0, or the error number
    // (a partly written record is cut off again).
    int TryWrite(int64_t n, std::span<const unsigned char> record);
    // The errno behind the last failed TryWrite (0 for a short write).
    int LastErrno() const { return lastErrno_; }
    void Append(std::span<const unsigned char> record) { Write(Count(), record); }
    void Truncate(int64_t n);  // keep records 0 .. n-1
    // Truncate without the run-time error report: 0, or the error number.
    int TryTruncate(int64_t n);
    void Sync();

    // An advisory exclusive lock on the whole file (flock), asked for
    // without waiting; held until Close. False when another process holds
    // it. A robot run holds its data file's lock for the whole run.
    bool TryLock();

  private:
    int fd_ = -1;
    int recordSize_ = 0;
    std::string path_;
    int lastErrno_ = 0;
};

}  // namespace platform
