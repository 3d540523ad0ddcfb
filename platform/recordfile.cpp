// Fixed-size record files on positioned reads and writes.
#include "platform/recordfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {

RecordFile::~RecordFile() { Close(); }

int RecordFile::Failed(int err, int number) const {
    lastErrno_ = err;
    return number;
}

// The errno is taken before the mapping looks at the file system.
int RecordFile::FailedOn(int err) const { return Failed(err, ErrorNumber(err, path_)); }
int RecordFile::WriteFailedOn(int err) const { return Failed(err, WriteErrorNumber(err, path_)); }

// Other processes may open the same file at the same time: nothing is
// denied to them.
int RecordFile::Open(const std::string& path, int recordSize) {
    Close();
    path_ = path;
    recordSize_ = recordSize;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return FailedOn(errno);
    fd_ = fd;
    return 0;
}

int RecordFile::Create(const std::string& path, int recordSize) {
    Close();
    path_ = path;
    recordSize_ = recordSize;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return FailedOn(errno);
    fd_ = fd;
    return 0;
}

void RecordFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// fstat on a descriptor we hold cannot fail for an open file; a closed one
// holds no records.
int64_t RecordFile::Count() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return st.st_size / recordSize_;
}

int RecordFile::Read(int64_t n, std::span<unsigned char> record) const {
    if (n < 0 || n >= Count() || static_cast<int64_t>(record.size()) < recordSize_) {
        return Failed(0, kReadPastEnd);
    }
    off_t offset = static_cast<off_t>(n) * recordSize_;
    size_t done = 0;
    while (done < static_cast<size_t>(recordSize_)) {
        ssize_t got = pread(fd_, record.data() + done, recordSize_ - done, offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FailedOn(errno);
        if (got == 0) return Failed(0, kReadPastEnd);  // shortened meanwhile
        done += got;
    }
    return 0;
}

namespace {

// A record appended only in part (a full disk) would stay behind as a
// partial tail; the file is cut back to its last whole record before the
// failure is answered. A record inside the file never changes its size.
void DropPartialTail(int fd, off_t offset, int recordSize) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > offset && st.st_size < offset + recordSize) {
        if (ftruncate(fd, offset) != 0) return;  // the write's own failure is answered anyway
    }
}

}  // namespace

int RecordFile::Write(int64_t n, std::span<const unsigned char> record) {
    if (n < 0 || static_cast<int64_t>(record.size()) < recordSize_) {
        return Failed(0, kWriteFailed);
    }
    off_t offset = static_cast<off_t>(n) * recordSize_;
    size_t done = 0;
    while (done < static_cast<size_t>(recordSize_)) {
        ssize_t put = pwrite(fd_, record.data() + done, recordSize_ - done, offset + done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            const int err = errno;
            DropPartialTail(fd_, offset, recordSize_);
            return WriteFailedOn(err);
        }
        if (put == 0) {
            DropPartialTail(fd_, offset, recordSize_);
            return Failed(0, kWriteFailed);
        }
        done += put;
    }
    return 0;
}

int RecordFile::Truncate(int64_t n) {
    if (n < 0) return Failed(0, kWriteFailed);
    if (ftruncate(fd_, static_cast<off_t>(n) * recordSize_) == 0) return 0;
    return WriteFailedOn(errno);
}

// A file that cannot be synced at all (a pipe, some special files) has
// nothing to lose.
int RecordFile::Sync() {
    if (fsync(fd_) == 0 || errno == EINVAL) return 0;
    return WriteFailedOn(errno);
}

bool RecordFile::TryLock() {
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace platform
