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

// The report of failure `code` of the site file; none for 0.
platform::RuntimeFailure Failure(int code) {
    return code == 0 ? platform::RuntimeFailure{} : siteFile.Failure(code);
}

// Another program may delete or append sites at the same time: the
// record count and the last record must not change between reading and
// cutting the file. The lock goes with the open file, so the file is
// opened afresh for it and again afterwards to release it. Holders keep it
// for a few record accesses only; a file system that cannot lock at all
// must not hang the program, so after a long wait the change goes ahead.
platform::RuntimeFailure LockSiteFile() {
    constexpr int kLockTries = 1000;  // 10 s in steps of 10 ms
    if (const int code = siteFile.Open(siteFileName, kSiteRecordSize)) return Failure(code);
    for (int i = 0; i < kLockTries && !siteFile.TryLock(); ++i) platform::SleepMs(10);
    return {};
}

// Releases the lock; `failure` is what the locked access met, which comes
// before a failure to open the file again.
platform::RuntimeFailure UnlockSiteFile(platform::RuntimeFailure failure) {
    const int code = siteFile.Open(siteFileName, kSiteRecordSize);
    if (failure) return failure;
    return Failure(code);
}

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

platform::RuntimeFailure OpenSiteFile(const std::string& path) {
    siteFileName = platform::ResolvePath(path);
    return Failure(siteFile.Open(siteFileName, kSiteRecordSize));
}

void CloseSiteFile() { siteFile.Close(); }

int SiteCount() { return static_cast<int>(siteFile.Count()); }

platform::RuntimeFailure ReadSite(int n, SiteConfig& site) {
    std::array<unsigned char, kSiteRecordSize> bytes;
    if (const int code = siteFile.Read(n, bytes)) return Failure(code);
    site = DecodeSite(bytes);
    return {};
}

bool ReadSiteIfThere(int n, SiteConfig& site, platform::RuntimeFailure& failure) {
    if ((failure = LockSiteFile())) return false;
    const bool there = n >= 0 && n < SiteCount();
    if (there) failure = ReadSite(n, site);
    failure = UnlockSiteFile(std::move(failure));
    return there && !failure;
}

platform::RuntimeFailure WriteSite(int n, const SiteConfig& site) {
    return Failure(siteFile.Write(n, Encoded(site)));
}

platform::RuntimeFailure AppendSite(const SiteConfig& site) {
    if (platform::RuntimeFailure failure = LockSiteFile()) return failure;
    return UnlockSiteFile(Failure(siteFile.Append(Encoded(site))));
}

platform::RuntimeFailure CreateSiteFile(const std::string& path, SiteConfig& site) {
    siteFileName = platform::ResolvePath(path);
    if (const int code = siteFile.Create(siteFileName, kSiteRecordSize)) return Failure(code);
    site = SiteConfig{};
    return {};
}

bool FindSite(const std::string& nickname, SiteConfig& site, platform::RuntimeFailure& failure) {
    int count = SiteCount();
    for (int n = 0; n < count; ++n) {
        if ((failure = ReadSite(n, site))) return false;
        if (site.nickname == nickname) return true;
    }
    return false;
}

namespace {

// Where the shown site stands now: other sessions may have moved records
// since it was read (a delete moves the last record into the freed place,
// a creation appends), so place `n` is checked first and then the file.
// -1 when it is gone, or when a read failed (`failure`).
int PlaceOfShownSite(int n, const SiteConfig& shown, int count, platform::RuntimeFailure& failure) {
    const auto wanted = Encoded(shown);
    auto standsAt = [&](int i) {
        std::array<unsigned char, kSiteRecordSize> bytes;
        failure = Failure(siteFile.Read(i, bytes));
        return !failure && Encoded(DecodeSite(bytes)) == wanted;
    };
    if (n >= 0 && n < count && standsAt(n)) return n;
    for (int i = 0; i < count && !failure; ++i)
        if (standsAt(i)) return i;
    return -1;
}

}  // namespace

SiteDeletion DeleteSite(int n, const SiteConfig& shown, platform::RuntimeFailure& failure) {
    if ((failure = LockSiteFile())) return SiteDeletion::Failed;
    const int count = SiteCount();
    n = PlaceOfShownSite(n, shown, count, failure);
    if (n >= 0) {
        std::array<unsigned char, kSiteRecordSize> last;
        int code = siteFile.Read(count - 1, last);
        if (code == 0) code = siteFile.Write(n, last);
        if (code == 0) code = siteFile.Truncate(count - 1);
        failure = Failure(code);
    }
    failure = UnlockSiteFile(std::move(failure));
    if (failure) return SiteDeletion::Failed;
    return n < 0 ? SiteDeletion::NoSuchEntry : SiteDeletion::Deleted;
}

}  // namespace common
