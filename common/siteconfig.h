// The site configuration file: one SiteConfig record per configured site.
//
// Record layout, 2409 bytes, no gaps, integers 32-bit little-endian, texts
// as a length byte followed by `capacity` bytes (bytes behind the length
// are not significant and are written as zeros):
//   offset    0  nickname      text, capacity 20    (21 bytes)
//   offset   21  RecDepth      int32
//   offset   25  server        text, capacity 50    (51 bytes)
//   offset   76  RemPath       text, capacity 100   (101 bytes)
//   offset  177  LocalPath     text, capacity 100   (101 bytes)
//   offset  278  MaxNrLinks    int32
//   offset  282  MaxNrPics     int32
//   offset  286  UseDBaseHTML  byte, 0 false, any other value true
//   offset  287  UseDBasePics  byte
//   offset  288  DoNotGet      21 texts of capacity 100 (101 bytes each);
//                              [0] holds the count as decimal text
// The file is a plain sequence of records; the count of sites is the file
// size divided by 2409 (a partial tail does not count).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/errors.h"

namespace common {

constexpr int kSiteRecordSize = 2409;
constexpr int kMaxExclusions = 20;
// Field capacities: a text stored into a field is cut to these.
constexpr size_t kNicknameCapacity = 20;
constexpr size_t kServerCapacity = 50;
constexpr size_t kPathCapacity = 100;  // RemPath, LocalPath, each DoNotGet entry
constexpr char kSiteFileName[] = "Trawler.site.dat";

struct SiteConfig {
    std::string nickname;  // kNicknameCapacity
    int32_t RecDepth = 0;
    std::string server;     // kServerCapacity
    std::string RemPath;    // kPathCapacity
    std::string LocalPath;  // kPathCapacity
    int32_t MaxNrLinks = 0;
    int32_t MaxNrPics = 0;
    bool UseDBaseHTML = true;
    bool UseDBasePics = true;
    std::array<std::string, kMaxExclusions + 1> DoNotGet;  // kPathCapacity each
};

// Serialisation of one record (texts cut to their capacity when written
// and when read; a length byte above the capacity reads as the capacity).
void EncodeSite(const SiteConfig& site, std::span<unsigned char, kSiteRecordSize> out);
SiteConfig DecodeSite(std::span<const unsigned char, kSiteRecordSize> in);

// The exclusion count: DoNotGet[0] as an integer, 0 when not a number,
// never above 20 and never below 0.
int ExclusionCount(const SiteConfig& site);
void SetExclusionCount(SiteConfig& site, int count);

// "TRUE" / "FALSE".
const char* BoolText(bool b);

// The file module: one open file per program. An access that fails
// answers the run-time error report to make (platform/errors.h), which the
// caller carries up to its program's main; everything else is answered to
// the caller, which tells the user.
platform::RuntimeFailure OpenSiteFile(const std::string& path);  // existing file
void CloseSiteFile();
int SiteCount();
platform::RuntimeFailure ReadSite(int n, SiteConfig& site);
platform::RuntimeFailure WriteSite(int n, const SiteConfig& site);
platform::RuntimeFailure AppendSite(const SiteConfig& site);
// Creates the file anew (empty) and blanks `site`.
platform::RuntimeFailure CreateSiteFile(const std::string& path, SiteConfig& site);
// False when no site has `nickname`, or when the file failed (`failure`).
bool FindSite(const std::string& nickname, SiteConfig& site, platform::RuntimeFailure& failure);
// Reads place n under the file's lock; false (and `site` untouched) when
// other sessions have shortened the file below it, or when the file failed
// (`failure`).
bool ReadSiteIfThere(int n, SiteConfig& site, platform::RuntimeFailure& failure);
// Deletes the site `shown`, read from place n: moves the last record into
// its place and shortens the file. Other sessions may have moved or removed
// it since it was read; it is then looked for in the whole file, and when
// it is gone nothing is deleted.
enum class SiteDeletion { Deleted, NoSuchEntry, Failed };
SiteDeletion DeleteSite(int n, const SiteConfig& shown, platform::RuntimeFailure& failure);

}  // namespace common
