// Fixture writers: a fresh temporary folder per test, files written byte by
// byte, files read back whole.
#pragma once

#include <set>
#include <string>

namespace testsupport {

// Creates a fresh folder under the system's temporary folder, removed (with
// everything in it) by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes `bytes` to `path`, creating missing folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // whole file; "" when missing
// The names directly in `folder`, files and folders alike.
std::set<std::string> FolderEntries(const std::string& folder);
bool Exists(const std::string& path);

}  // namespace testsupport
