#include "common/siteconfig.h"

#include <algorithm>

#include "common/fields.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/recordfile.h"

namespace common {

namespace {

// Field offsets (see the header).
constexpr size_t kNickname = 0;
constexpr size_t kRecDepth = 21;
constexpr size_t kServer = 25;
constexpr size_t kRemPath = 76, kLocalPath = 177;
constexpr size_t kMaxNrLinks = 278, kMaxNrPics = 282;
constexpr size_t kUseDBaseHTML = 286, kUseDBasePics = 287;
constexpr size_t kDoNotGet = 288, kDoNotGetSize = kPathCapacity + 1;

// The one site configuration file of the program.
platform::RecordFile siteFile;
// The name it was opened under, so that it can be opened again.
std::string siteFileName;

std::array<unsigned char, kSiteRecordSize> Encoded(const SiteConfig& site) {
    std::array<unsigned char, kSiteRecordSize> bytes;
    EncodeSite(site, bytes);
    return bytes;
}

// Another program may delete or append sites at the same time: the
// record count and the last record must not change between reading and
// cutting the file. The lock goes with the open file, so the file is
// opened afresh for it and again afterwards to release it. Holders keep it
// for a few record accesses only; a file system that cannot lock at all
// must not hang the program, so after a long wait the change goes ahead.
void LockSiteFile() {
    constexpr int kLockTries = 1000;  // 10 s in steps of 10 ms
    siteFile.Open(siteFileName, kSiteRecordSize);
    for (int i = 0; i < kLockTries && !siteFile.TryLock(); ++i) platform::SleepMs(10);
}

void UnlockSiteFile() { siteFile.Open(siteFileName, kSiteRecordSize); }

}  // namespace

void EncodeSite(const SiteConfig& site, std::span<unsigned char, kSiteRecordSize> out) {
    PutText(out, kNickname, kNicknameCapacity, site.nickname);
    PutInt(out, kRecDepth, site.RecDepth);
    PutText(out, kServer, kServerCapacity, site.server);
    PutText(out, kRemPath, kPathCapacity, site.RemPath);
    PutText(out, kLocalPath, kPathCapacity, site.LocalPath);
    PutInt(out, kMaxNrLinks, site.MaxNrLinks);
    PutInt(out, kMaxNrPics, site.MaxNrPics);
    out[kUseDBaseHTML] = site.UseDBaseHTML ? 1 : 0;
    out[kUseDBasePics] = site.UseDBasePics ? 1 : 0;
    for (size_t i = 0; i < site.DoNotGet.size(); ++i) {
        PutText(out, kDoNotGet + i * kDoNotGetSize, kPathCapacity, site.DoNotGet[i]);
    }
}

SiteConfig DecodeSite(std::span<const unsigned char, kSiteRecordSize> in) {
    SiteConfig site;
    site.nickname = GetText(in, kNickname, kNicknameCapacity);
    site.RecDepth = GetInt(in, kRecDepth);
    site.server = GetText(in, kServer, kServerCapacity);
    site.RemPath = GetText(in, kRemPath, kPathCapacity);
    site.LocalPath = GetText(in, kLocalPath, kPathCapacity);
    site.MaxNrLinks = GetInt(in, kMaxNrLinks);
    site.MaxNrPics = GetInt(in, kMaxNrPics);
    site.UseDBaseHTML = in[kUseDBaseHTML] != 0;
    site.UseDBasePics = in[kUseDBasePics] != 0;
    for (size_t i = 0; i < site.DoNotGet.size(); ++i) {
        site.DoNotGet[i] = GetText(in, kDoNotGet + i * kDoNotGetSize, kPathCapacity);
    }
    return site;
}

int ExclusionCount(const SiteConfig& site) {
    return std::clamp<int32_t>(TextToInt(site.DoNotGet[0]), 0, kMaxExclusions);
}

void SetExclusionCount(SiteConfig& site, int count) { site.DoNotGet[0] = std::to_string(count); }

const char* BoolText(bool b) { return b ? "TRUE" : "FALSE"; }

void OpenSiteFile(const std::string& path) {
    siteFileName = platform::ResolvePath(path);
    siteFile.Open(siteFileName, kSiteRecordSize);
}

int TryOpenSiteFile(const std::string& path) {
    siteFileName = platform::ResolvePath(path);
    return siteFile.TryOpen(siteFileName, kSiteRecordSize);
}

void CloseSiteFile() { siteFile.Close(); }

int SiteCount() { return static_cast<int>(siteFile.Count()); }

void ReadSite(int n, SiteConfig& site) {
    std::array<unsigned char, kSiteRecordSize> bytes;
    siteFile.Read(n, bytes);
    site = DecodeSite(bytes);
}

bool ReadSiteIfThere(int n, SiteConfig& site) {
    LockSiteFile();
    const bool there = n >= 0 && n < SiteCount();
    if (there) ReadSite(n, site);
    UnlockSiteFile();
    return there;
}

void WriteSite(int n, const SiteConfig& site) { siteFile.Write(n, Encoded(site)); }

void AppendSite(const SiteConfig& site) {
    LockSiteFile();
    siteFile.Append(Encoded(site));
    UnlockSiteFile();
}

void CreateSiteFile(const std::string& path, SiteConfig& site) {
    siteFileName = platform::ResolvePath(path);
    siteFile.Create(siteFileName, kSiteRecordSize);
    site = SiteConfig{};
}

bool FindSite(const std::string& nickname, SiteConfig& site) {
    int count = SiteCount();
    for (int n = 0; n < count; ++n) {
        ReadSite(n, site);
        if (site.nickname == nickname) return true;
    }
    return false;
}

namespace {

// Where the shown site stands now: other sessions may have moved records
// since it was read (a delete moves the last record into the freed place,
// a creation appends), so place `n` is checked first and then the file.
int PlaceOfShownSite(int n, const SiteConfig& shown, int count) {
    const auto wanted = Encoded(shown);
    auto standsAt = [&](int i) {
        std::array<unsigned char, kSiteRecordSize> bytes;
        siteFile.Read(i, bytes);
        return Encoded(DecodeSite(bytes)) == wanted;
    };
    if (n >= 0 && n < count && standsAt(n)) return n;
    for (int i = 0; i < count; ++i)
        if (standsAt(i)) return i;
    return -1;
}

}  // namespace

SiteDeletion DeleteSite(int n, const SiteConfig& shown) {
    LockSiteFile();
    const int count = SiteCount();
    n = PlaceOfShownSite(n, shown, count);
    if (n < 0) {
        UnlockSiteFile();
        return SiteDeletion::NoSuchEntry;
    }
    std::array<unsigned char, kSiteRecordSize> last;
    siteFile.Read(count - 1, last);
    siteFile.Write(n, last);
    siteFile.Truncate(count - 1);
    UnlockSiteFile();
    return SiteDeletion::Deleted;
}

}  // namespace common
