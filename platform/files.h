// Files and directories.
//
// Results are the error numbers of errors.h: 0 for success.
//
// Names the programs choose themselves (settings, site configuration,
// database pair, logs, busy flags) are looked up without regard to letter
// case inside their directory: ResolveName gives the existing spelling, or
// the name as given when nothing matches. Files of the mirror keep their
// exact case and are not resolved.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "dir/name"; just `name` when `dir` is empty, and no second "/" when `dir`
// ends with one.
std::string Join(const std::string& dir, const std::string& name);

// The directory part of `path` (trailing "/" ignored), "." when it has
// none and "/" for a name right under the root.
std::string DirectoryOf(std::string path);

// "dir/name" with the spelling of an existing entry of `dir` that matches
// `name` case-insensitively; "dir/name" as given when none does. An empty
// `dir` means the current directory (the result is then just the name).
std::string ResolveName(const std::string& dir, const std::string& name);

// Splits `path` at its last "/" and resolves the name part (see above).
std::string ResolvePath(const std::string& path);

bool PathExists(const std::string& path);
bool IsRegularFile(const std::string& path);

// Renames without ever replacing an existing target.
int MoveFile(const std::string& from, const std::string& to);
int DeleteFile(const std::string& path);
int CreateDir(const std::string& path);
int ChangeDir(const std::string& path);
std::string CurrentDir();

// Creates an empty file (fails with 5 when it exists already).
int CreateEmptyFile(const std::string& path);

// The file's size in bytes, or -1 with `error` set.
int64_t FileSize(const std::string& path, int* error = nullptr);

}  // namespace platform
