// Files and directories on POSIX calls, failures as error numbers.
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/fd.h"

namespace platform {
namespace {

// A move that fails with ENOENT names either the source (missing file or
// missing directory) or the target's directory.
int MoveErrorNumber(int err, const std::string& from, const std::string& to) {
    if (err != ENOENT) return ErrorNumber(err, PathExists(from) ? to : from);
    if (!PathExists(from)) return ErrorNumber(err, from);
    return kPathNotFound;
}

// For file systems without RENAME_NOREPLACE: a hard link fails when the
// target exists, so no existing file is ever replaced.
int MoveByLink(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return MoveErrorNumber(errno, from, to);
    if (S_ISDIR(st.st_mode)) {
        // Directories cannot be linked; the check and the rename are not
        // atomic here, which is the best such a file system allows.
        if (lstat(to.c_str(), &st) == 0) return kAccessDenied;
        if (rename(from.c_str(), to.c_str()) != 0) return MoveErrorNumber(errno, from, to);
        return 0;
    }
    if (link(from.c_str(), to.c_str()) != 0) return MoveErrorNumber(errno, from, to);
    if (unlink(from.c_str()) != 0) {
        int err = errno;
        unlink(to.c_str());
        return ErrorNumber(err, from);
    }
    return 0;
}

}  // namespace

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string DirectoryOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ResolveName(const std::string& dir, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator entries(dir.empty() ? "." : dir, ec);
    std::string found;
    // An exact match wins; otherwise the first spelling that differs only
    // in case. A directory that cannot be read leaves the name as given.
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
        const std::string entry = entries->path().filename().string();
        if (name == entry) {
            found = name;
            break;
        }
        if (found.empty() && strcasecmp(name.c_str(), entry.c_str()) == 0) found = entry;
    }
    return Join(dir, found.empty() ? name : found);
}

std::string ResolvePath(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ResolveName("", path);
    if (slash + 1 == path.size()) return path;
    return ResolveName(path.substr(0, slash + 1), path.substr(slash + 1));
}

bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int MoveFile(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) return MoveByLink(from, to);
    return MoveErrorNumber(err, from, to);
}

int DeleteFile(const std::string& path) {
    if (unlink(path.c_str()) == 0) return 0;
    return ErrorNumber(errno, path);
}

int CreateDir(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    return ErrorNumber(errno, path);
}

int ChangeDir(const std::string& path) {
    if (chdir(path.c_str()) == 0) return 0;
    // The directory itself is a path: a missing one is "path not found".
    if (errno == ENOENT) return kPathNotFound;
    return ErrorNumber(errno, path);
}

std::string CurrentDir() {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? "." : here.string();
}

int CreateEmptyFile(const std::string& path) {
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return ErrorNumber(errno, path);
    return 0;
}

int64_t FileSize(const std::string& path, int* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (error != nullptr) *error = ErrorNumber(errno, path);
        return -1;
    }
    if (error != nullptr) *error = 0;
    return st.st_size;
}

}  // namespace platform
