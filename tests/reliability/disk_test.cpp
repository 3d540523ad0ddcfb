// A full disk and a read-only folder, as LocalPath and as PATH: clear
// messages, no partial record, no record lost, no half-written file in the
// mirror. The small file systems are tmpfs mounts, which need the right to
// mount; without it the tests are skipped and say why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/records.h"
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

Files PictureSite() {
    Files f;
    std::string index = "<html>\n";
    for (int i = 0; i < 12; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".gif";
        std::string bytes = crawltest::PictureBytes(name);
        bytes.resize(64 * 1024, static_cast<char>(i));
        f[name] = bytes;
        index += "<img src=\"" + name.substr(1) + "\">\n";
    }
    f["/index.html"] = index + "</html>\n";
    return f;
}

#define REQUIRE_MOUNT(disk) \
    if (!(disk).Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << (disk).Why()

std::string Pair(CrawlFolder& f) {
    return testsupport::ReadFile(f.Path() + "/" + f.Site().server + ".dat") + "|" +
           testsupport::ReadFile(f.Path() + "/" + f.Site().server + ".ndx");
}

TEST(FullDisk, LocalPathFullKeepsOnlyWholeFilesAndTheirRecords) {
    CrawlFolder folder(PictureSite());
    SmallDisk disk(folder.Mirror(), 400);  // room for about five pictures
    REQUIRE_MOUNT(disk);
    folder.Prepare();
    testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, 8) << r.err;  // some pictures could not be got
    EXPECT_EQ(Join(MirrorFaults(folder, {}, false, false)), "");
    EXPECT_NE(r.out.find("could not get /p11.gif (fetcher exit code 112)"), std::string::npos)
        << r.out;
    const std::string dat =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat");
    const std::string ndx =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".ndx");
    EXPECT_EQ(Join(PairFaults(dat, ndx, true)), "");
    EXPECT_EQ(Join(IndexedButMissing(folder)), "");
    // Every picture in the mirror is recorded; every record has its file.
    EXPECT_EQ(folder.IndexRecords().size(), folder.MirrorFiles().size());  // header ~ index.html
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

// PATH on a nearly full disk: the data file cannot grow. Each failed
// record is reported ("database write error") and the run goes on without
// recording the object, so the pair holds whole records only, each valid,
// and a later run fetches those objects again.
TEST(FullDisk, FullPathEndsWithAClearReportAndWholeRecords) {
    CrawlFolder folder(PictureSite());
    const std::string data = folder.Path() + "/data";
    SmallDisk disk(data, 64);
    REQUIRE_MOUNT(disk);
    folder.Prepare();
    // The robot's files move into the small disk: settings point there.
    for (const std::string& name : {std::string(common::kSiteFileName),
                                    folder.Site().server + ".dat", folder.Site().server + ".ndx"}) {
        fs::copy_file(folder.Path() + "/" + name, data + "/" + name);
        fs::remove(folder.Path() + "/" + name);
    }
    fs::copy_symlink(folder.Path() + "/pullpage", data + "/pullpage");
    fs::remove(folder.Path() + "/pullpage");
    testsupport::WriteFile(folder.Path() + "/Trawler.cfg", "PATH data\r\n");
    disk.Fill(6);
    testsupport::RunResult r = folder.RunUnattended();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("database write error: error code: 112"), std::string::npos) << r.out;
    const std::string dat = testsupport::ReadFile(data + "/" + folder.Site().server + ".dat");
    const std::string ndx = testsupport::ReadFile(data + "/" + folder.Site().server + ".ndx");
    EXPECT_EQ(dat.size() % common::kDataRecordSize, 0u);
    EXPECT_EQ(ndx.size() % common::kIndexRecordSize, 0u);
    EXPECT_EQ(Join(PairFaults(dat, ndx, false)), "");
}

}  // namespace
}  // namespace reliability
