// A full disk and a read-only folder, as LocalPath and as PATH: the run
// ends in order at the first failed write, with exit code 112, no busy
// flag, no temporary file, a log of whole lines and a pair in which every
// data record has its index entry; a later run with room completes the
// mirror with one record per object. The small file systems are tmpfs
// mounts, which need the right to mount; without it the tests are skipped
// and say why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "common/exitcodes.h"
#include "common/records.h"
#include "platform/errors.h"
#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// A tmpfs of `kb` kilobytes at `dir`, unmounted again at the end.
class SmallDisk {
  public:
    SmallDisk(const std::string& dir, int kb) : dir_(dir) {
        fs::create_directories(dir);
        const std::string size = "size=" + std::to_string(kb) + "k";
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    bool ReadOnly() {
        return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    bool Grow(int kb) {
        const std::string size = "size=" + std::to_string(kb) + "k";
        return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT, size.c_str()) == 0;
    }
    // Leaves about `freeKb` kilobytes free.
    void Fill(int freeKb) {
        struct statvfs st {};
        if (statvfs(dir_.c_str(), &st) != 0) return;
        const uint64_t available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
        const uint64_t keep = static_cast<uint64_t>(freeKb) * 1024;
        if (available > keep)
            testsupport::WriteFile(dir_ + "/filler", std::string(available - keep, 'f'));
    }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::string why_;
};

constexpr int kPictureBytes = 48 * 1024;

std::string Picture(const std::string& name, int i) {
    std::string bytes = crawltest::PictureBytes(name);
    bytes.resize(kPictureBytes, static_cast<char>(i));
    return bytes;
}

Files PictureSite() {
    Files f;
    std::string index = "<html>\n";
    for (int i = 0; i < 12; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".gif";
        f[name] = Picture(name, i);
        index += "<img src=\"" + name.substr(1) + "\">\n";
    }
    f["/index.html"] = index + "</html>\n";
    return f;
}

// A start document with four pictures and three linked documents in
// folders of their own, each with two pictures: about 480 KB in all.
Files LinkedSite() {
    Files f;
    std::string index = "<html>\n";
    for (int i = 0; i < 4; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".gif";
        f[name] = Picture(name, i);
        index += "<img src=\"" + name.substr(1) + "\">\n";
    }
    for (int d = 1; d <= 3; ++d) {
        const std::string dir = "/d" + std::to_string(d);
        std::string doc = "<html>\n";
        for (int i = 0; i < 2; ++i) {
            const std::string name = dir + "/q" + std::to_string(i) + ".gif";
            f[name] = Picture(name, 10 * d + i);
            doc += "<img src=\"q" + std::to_string(i) + ".gif\">\n";
        }
        f[dir + "/doc.html"] = doc + "</html>\n";
        index += "<a href=\"" + dir.substr(1) + "/doc.html\">" + dir + "</a>\n";
    }
    f["/index.html"] = index + "</html>\n";
    return f;
}

std::vector<std::string> Reachable(const Files& site) {
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : site) paths.push_back(path);
    return paths;
}

#define REQUIRE_MOUNT(disk) \
    if (!(disk).Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << (disk).Why()

std::string Pair(CrawlFolder& f) {
    return testsupport::ReadFile(f.Path() + "/" + f.Site().server + ".dat") + "|" +
           testsupport::ReadFile(f.Path() + "/" + f.Site().server + ".ndx");
}

// The pair in the folder `dir`: what is wrong with it (ownerless records
// included), and every path recorded more than once.
std::string PairProblems(CrawlFolder& folder, const std::string& dir) {
    const std::string dat = testsupport::ReadFile(dir + "/" + folder.Site().server + ".dat");
    const std::string ndx = testsupport::ReadFile(dir + "/" + folder.Site().server + ".ndx");
    std::string problems = Join(PairFaults(dat, ndx, true));
    std::map<std::string, int> data, index;
    for (size_t at = common::kDataRecordSize; at + common::kDataRecordSize <= dat.size();
         at += common::kDataRecordSize) {
        std::array<unsigned char, common::kDataRecordSize> b;
        std::copy_n(reinterpret_cast<const unsigned char*>(dat.data() + at), b.size(), b.begin());
        ++data[common::DecodeData(b).path];
    }
    for (size_t at = common::kIndexRecordSize; at + common::kIndexRecordSize <= ndx.size();
         at += common::kIndexRecordSize) {
        std::array<unsigned char, common::kIndexRecordSize> b;
        std::copy_n(reinterpret_cast<const unsigned char*>(ndx.data() + at), b.size(), b.begin());
        ++index[common::DecodeIndex(b).path];
    }
    for (const auto& [path, n] : data)
        if (n > 1) problems += "data records of " + path + ": " + std::to_string(n) + "\n";
    for (const auto& [path, n] : index)
        if (n > 1) problems += "index entries of " + path + ": " + std::to_string(n) + "\n";
    return problems;
}

// The lines of a log that do not stand whole: each must carry its stamp
// and end in CR LF, the last one too.
std::string CutLogLines(const std::string& file) {
    static const std::regex line(R"(\d\d\.\d\d \d\d:\d\d:\d\d Trawler .*)");
    const std::string log = testsupport::ReadFile(file);
    std::string cut;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find("\r\n", start);
        const std::string text = log.substr(start, end == std::string::npos ? end : end - start);
        if (end == std::string::npos || !std::regex_match(text, line)) cut += text + "\n";
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return cut;
}

// What a run that ended at a failed write must not leave behind.
void ExpectOrderlyEndAtTheFailedWrite(CrawlFolder& folder, const testsupport::RunResult& r,
                                      const std::string& dataDir) {
    EXPECT_EQ(r.exitCode, 112) << r.out << r.err;
    EXPECT_NE(r.err.find("Runtime error 112"), std::string::npos) << r.err;
    EXPECT_FALSE(testsupport::Exists(dataDir + "/rbusy.1"));
    EXPECT_EQ(Join(MirrorFaults(folder, {}, false, false)), "");
    EXPECT_EQ(CutLogLines(dataDir + "/Trawler1.log"), "");
    EXPECT_EQ(PairProblems(folder, dataDir), "");
    EXPECT_EQ(Join(IndexedButMissing(folder)), "");
}

// The run after the one that met the full disk, with room now: the whole
// site, byte for byte, and one valid record for every object but the
// start document.
void ExpectCompletedWithOneRecordEach(CrawlFolder& folder, const std::string& dataDir) {
    testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Join(MirrorFaults(folder, Reachable(folder.Served()), true, false)), "");
    EXPECT_EQ(PairProblems(folder, dataDir), "");
    const std::string dat = testsupport::ReadFile(dataDir + "/" + folder.Site().server + ".dat");
    EXPECT_EQ(dat.size() / common::kDataRecordSize, folder.Served().size());  // header ~ start
}

struct FullCase {
    const char* name;
    const char* settings;
    bool dataFolder;  // PATH on the small disk, else LocalPath
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class FullDuringARun : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullDuringARun, EndsAtOnceInOrderAndTheNextRunCompletes) {
    const FullCase& c = GetParam();
    CrawlFolder folder(LinkedSite());
    folder.Site().RecDepth = 1;
    const std::string dataDir = c.dataFolder ? folder.Path() + "/data" : folder.Path();
    SmallDisk disk(c.dataFolder ? dataDir : folder.Mirror(), c.dataFolder ? 64 : 256);
    REQUIRE_MOUNT(disk);
    std::string settings = c.settings;
    if (c.dataFolder) {
        // The robot's files move into the small disk: settings point there.
        folder.Prepare();
        for (const std::string& name :
             {std::string(common::kSiteFileName), folder.Site().server + ".dat",
              folder.Site().server + ".ndx"}) {
            fs::copy_file(folder.Path() + "/" + name, dataDir + "/" + name);
            fs::remove(folder.Path() + "/" + name);
        }
        fs::copy_symlink(folder.Path() + "/pullpage", dataDir + "/pullpage");
        fs::remove(folder.Path() + "/pullpage");
        testsupport::WriteFile(folder.Path() + "/Trawler.cfg", "PATH data\r\n" + settings);
        disk.Fill(6);
    } else {
        folder.Prepare(settings);
    }
    testsupport::RunResult r = folder.RunUnattended();
    ExpectOrderlyEndAtTheFailedWrite(folder, r, dataDir);
    EXPECT_NE(r.out.find("cannot write "), std::string::npos) << r.out;
    // It ended there: far from every object was asked for. Fetches ahead
    // may have asked for the rest of so small a site before the failure
    // came, but none twice.
    if (settings.find("CONNECTIONS") == std::string::npos) {
        EXPECT_LT(folder.Server().Requests().size(), folder.Served().size());
    } else {
        const auto requests = folder.Server().Requests();
        EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()).size(), requests.size());
    }

    if (c.dataFolder) {
        fs::remove(dataDir + "/filler");
    } else {
        ASSERT_TRUE(disk.Grow(4096));
    }
    ExpectCompletedWithOneRecordEach(folder, dataDir);
}

INSTANTIATE_TEST_SUITE_P(FullDisk, FullDuringARun,
                         ::testing::Values(FullCase{"MirrorBuiltin", "FETCHER builtin\r\n", false},
                                           FullCase{"MirrorBuiltinFourConnections",
                                                    "FETCHER builtin\r\nCONNECTIONS 4\r\n", false},
                                           FullCase{"MirrorExternal", "", false},
                                           FullCase{"MirrorExternalFourConnections",
                                                    "CONNECTIONS 4\r\n", false},
                                           FullCase{"DataFolderExternal", "", true},
                                           FullCase{"DataFolderBuiltinFourConnections",
                                                    "FETCHER builtin\r\nCONNECTIONS 4\r\n", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Only the index file's disk is full (here through a link to it): the
// data records were written, their index entries could not be. Those
// records go again at the end, so that the next run records each object
// once.
TEST(FullDisk, IndexFileFullLeavesNoRecordWithoutItsEntry) {
    Files site;
    std::string index = "<html>\n";
    for (int i = 0; i < 24; ++i) {
        const std::string name = "/d" + std::to_string(i) + ".html";
        site[name] = "<html>" + name + "</html>\n";
        index += "<a href=\"" + name.substr(1) + "\">" + name + "</a>\n";
    }
    site["/index.html"] = index + "</html>\n";
    CrawlFolder folder(site);
    folder.Site().RecDepth = 1;
    const std::string small = folder.Path() + "/small";
    SmallDisk disk(small, 64);
    REQUIRE_MOUNT(disk);
    // The writer saves while the documents come in, a pause apart.
    folder.Prepare(std::string(crawltest::kShortSavePeriod) + "DELAY 40\r\n");
    const std::string ndx = folder.Path() + "/" + folder.Site().server + ".ndx";
    fs::copy_file(ndx, small + "/pair.ndx");
    fs::remove(ndx);
    fs::create_symlink(small + "/pair.ndx", ndx);
    disk.Fill(0);  // the index keeps its first page: 15 records
    testsupport::RunResult r = folder.RunUnattended();
    ExpectOrderlyEndAtTheFailedWrite(folder, r, folder.Path());
    EXPECT_NE(r.err.find(ndx + ": No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(folder.IndexRecords().size(), 15u);
    EXPECT_EQ(folder.DataRecords().size(), 15u);
    fs::remove(small + "/filler");
    ExpectCompletedWithOneRecordEach(folder, folder.Path());
}

// The fetcher's own word for a full disk (its exit code 112) ends the run
// as the robot's own failed writes do: no request after it, and the next
// run completes the mirror.
struct FetcherCase {
    const char* name;
    const char* settings;
};

void PrintTo(const FetcherCase& c, std::ostream* os) { *os << c.name; }

class FetcherSaysDiskFull : public ::testing::TestWithParam<FetcherCase> {};

TEST_P(FetcherSaysDiskFull, EndsTheRun) {
    CrawlFolder folder(LinkedSite());
    folder.Site().RecDepth = 1;
    folder.Prepare(GetParam().settings);
    // In the fetcher's place: one that finds the disk full for one picture.
    const std::string real = testsupport::ProgramPath("pullpage");
    fs::remove(folder.Path() + "/pullpage");
    testsupport::WriteFile(folder.Path() + "/pullpage",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do case \"$a\" in http*/d2/q0.gif)\n"
                           "  echo \"cannot write $2: No space left on device\"; exit 112;;\n"
                           "esac; done\n"
                           "exec '" +
                               real + "' \"$@\"\n");
    fs::permissions(folder.Path() + "/pullpage", fs::perms::owner_all);
    testsupport::RunResult r = folder.RunUnattended();
    ExpectOrderlyEndAtTheFailedWrite(folder, r, folder.Path());
    const std::vector<std::string> messages = folder.LogMessages();
    ASSERT_GE(messages.size(), 8u);
    EXPECT_EQ(messages[messages.size() - 7], "terminating program...") << Join(messages);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("cannot write ") && m.ends_with("; the run ends.");
    })) << Join(messages);
    if (std::string(GetParam().settings).empty()) {
        // One at a time: d2's document is the last object asked for.
        const std::vector<std::string> requests = folder.Server().Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(requests.back().find("/d2/doc.html"), std::string::npos) << Join(requests);
    }
    fs::remove(folder.Path() + "/pullpage");
    fs::create_symlink(real, folder.Path() + "/pullpage");
    ExpectCompletedWithOneRecordEach(folder, folder.Path());
}

INSTANTIATE_TEST_SUITE_P(FullDisk, FetcherSaysDiskFull,
                         ::testing::Values(FetcherCase{"OneConnection", ""},
                                           FetcherCase{"FourConnections", "CONNECTIONS 4\r\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A site file on a file system mounted read-only cannot be opened as the
// robot opens it: said with the reason, and its own exit code; nothing is
// written.
TEST(FullDisk, SiteFileThatCannotBeOpenedEndsWithItsOwnExitCode) {
    CrawlFolder folder(PictureSite());
    const std::string data = folder.Path() + "/data";
    SmallDisk disk(data, 64);
    REQUIRE_MOUNT(disk);
    folder.Prepare();
    fs::copy_file(folder.Path() + "/" + common::kSiteFileName, data + "/" + common::kSiteFileName);
    testsupport::WriteFile(folder.Path() + "/Trawler.cfg", "PATH data\r\n");
    ASSERT_TRUE(disk.ReadOnly());
    testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, common::kExitNoSiteFile) << r.out << r.err;
    EXPECT_NE(r.out.find("Caution! The site-configuration file cannot be read!"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(common::kSiteFileName + std::string(": access denied")), std::string::npos)
        << r.out;
    EXPECT_TRUE(folder.Server().Requests().empty());
}

// A LocalPath that cannot be written is said once, with the folder and the
// reason, before anything is fetched; the run ends in order.
TEST(FullDisk, ReadOnlyLocalPathFetchesNothingAndSaysSo) {
    CrawlFolder folder(PictureSite());
    SmallDisk disk(folder.Mirror(), 400);
    REQUIRE_MOUNT(disk);
    ASSERT_TRUE(disk.ReadOnly());
    folder.Prepare();
    const std::string before = Pair(folder);
    testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.out.find("cannot use LocalPath " + folder.Mirror() + ": Read-only file system"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(folder.Server().Requests().empty());
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1"));
    EXPECT_EQ(folder.MirrorFiles(), std::vector<std::string>{});
    EXPECT_EQ(Pair(folder), before);
}

// A log that cannot be opened (a folder stands in its place) is the
// run-time error report, after the run's orderly end: no request, the
// busy flag gone, the pair as it was.
TEST(FullDisk, LogThatCannotBeOpenedEndsInOrder) {
    CrawlFolder folder(PictureSite());
    folder.Prepare();
    fs::create_directory(folder.Path() + "/Trawler1.log");
    const std::string before = Pair(folder);
    testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, platform::kAccessDenied) << r.out << r.err;
    EXPECT_NE(r.err.find("Runtime error " + std::to_string(platform::kAccessDenied) + "\n" +
                         folder.Path() + "/Trawler1.log: Is a directory"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(folder.Server().Requests().empty());
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1"));
    EXPECT_EQ(Pair(folder), before);
}

}  // namespace
}  // namespace reliability
