// An owned file descriptor: closed when its owner goes, handed on by move,
// never copied. Release() gives the number up without closing it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { Reset(); }

    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives the descriptor up to the caller, who closes it.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

    // Closes the one held (if any) and takes `fd`.
    void Reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes now, for callers that must know whether the last writes made
    // it: 0, or the errno of close(). The descriptor is gone either way.
    int Close() noexcept {
        if (fd_ < 0) return 0;
        int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

}  // namespace platform
