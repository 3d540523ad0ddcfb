// Fixed-size record files on positioned reads and writes.
#include "platform/recordfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {
namespace {

// Other processes may open the same file at the same time: nothing is
// denied to them.
int OpenExisting(const std::string& path, int* err) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) *err = errno;
    return fd;
}

}  // namespace

RecordFile::~RecordFile() { Close(); }

void RecordFile::Open(const std::string& path, int recordSize) {
    Close();
    int err = 0;
    int fd = OpenExisting(path, &err);
    if (fd < 0) RuntimeErrorFromErrno(err, path);
    fd_ = fd;
    recordSize_ = recordSize;
    path_ = path;
}

void RecordFile::Create(const std::string& path, int recordSize) {
    Close();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RuntimeErrorFromErrno(errno, path);
    fd_ = fd;
    recordSize_ = recordSize;
    path_ = path;
}

int RecordFile::TryOpen(const std::string& path, int recordSize) {
    Close();
    int err = 0;
    int fd = OpenExisting(path, &err);
    if (fd < 0) return ErrorNumber(err, path);
    fd_ = fd;
    recordSize_ = recordSize;
    path_ = path;
    return 0;
}

void RecordFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int64_t RecordFile::Count() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) RuntimeErrorFromErrno(errno, path_);
    return st.st_size / recordSize_;
}

void RecordFile::Read(int64_t n, std::span<unsigned char> record) const {
    if (n < 0 || n >= Count() || static_cast<int64_t>(record.size()) < recordSize_) {
        RuntimeError(kReadPastEnd, path_);
    }
    off_t offset = static_cast<off_t>(n) * recordSize_;
    size_t done = 0;
    while (done < static_cast<size_t>(recordSize_)) {
        ssize_t got = pread(fd_, record.data() + done, recordSize_ - done, offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) RuntimeErrorFromErrno(errno, path_);
        if (got == 0) RuntimeError(kReadPastEnd, path_);  // shortened meanwhile
        done += got;
    }
}

namespace {

// A record appended only in part (a full disk) would stay behind as a
// partial tail; the file is cut back to its last whole record before the
// error is reported. A record inside the file never changes its size.
void DropPartialTail(int fd, off_t offset, int recordSize) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > offset && st.st_size < offset + recordSize) {
        if (ftruncate(fd, offset) != 0) return;  // the error report follows anyway
    }
}

}  // namespace

int RecordFile::TryWrite(int64_t n, std::span<const unsigned char> record) {
    if (n < 0 || static_cast<int64_t>(record.size()) < recordSize_) return kWriteFailed;
    off_t offset = static_cast<off_t>(n) * recordSize_;
    size_t done = 0;
    while (done < static_cast<size_t>(recordSize_)) {
        ssize_t put = pwrite(fd_, record.data() + done, recordSize_ - done, offset + done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            int err = errno;
            DropPartialTail(fd_, offset, recordSize_);
            lastErrno_ = err;
            return WriteErrorNumber(err, path_);
        }
        if (put == 0) {
            DropPartialTail(fd_, offset, recordSize_);
            lastErrno_ = 0;
            return kWriteFailed;
        }
        done += put;
    }
    return 0;
}

void RecordFile::Write(int64_t n, std::span<const unsigned char> record) {
    lastErrno_ = 0;
    const int code = TryWrite(n, record);
    if (code != 0) RuntimeError(code, path_, lastErrno_);
}

void RecordFile::Truncate(int64_t n) {
    if (ftruncate(fd_, static_cast<off_t>(n) * recordSize_) != 0) {
        int err = errno;
        RuntimeError(WriteErrorNumber(err, path_), path_, err);
    }
}

int RecordFile::TryTruncate(int64_t n) {
    if (n < 0) return kWriteFailed;
    if (ftruncate(fd_, static_cast<off_t>(n) * recordSize_) == 0) return 0;
    lastErrno_ = errno;
    return WriteErrorNumber(lastErrno_, path_);
}

void RecordFile::Sync() {
    if (fsync(fd_) != 0 && errno != EINVAL) {
        int err = errno;
        RuntimeError(WriteErrorNumber(err, path_), path_, err);
    }
}

bool RecordFile::TryLock() {
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace platform
