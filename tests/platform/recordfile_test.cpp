// Record files: counts from the file size, positioned access, the run-time
// error report for a read past the end and for a file that cannot be opened.
#include "platform/recordfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr int kSize = 260;

std::vector<unsigned char> Record(unsigned char fill) {
    std::vector<unsigned char> r(kSize, fill);
    r[0] = static_cast<unsigned char>(fill + 1);
    r[kSize - 1] = static_cast<unsigned char>(fill + 2);
    return r;
}

std::string Bytes(const std::vector<unsigned char>& r) { return std::string(r.begin(), r.end()); }

TEST(RecordFile, CountsWholeRecordsAndIgnoresAPartialTail) {
    TempDir dir;
    struct Case {
        size_t bytes;
        int64_t count;
    } cases[] = {{0, 0}, {1, 0}, {kSize - 1, 0}, {kSize, 1}, {3 * kSize + 17, 3}};
    for (const Case& c : cases) {
        WriteFile(dir / "f.ndx", std::string(c.bytes, 'x'));
        platform::RecordFile file;
        file.Open(dir / "f.ndx", kSize);
        EXPECT_EQ(file.Count(), c.count) << c.bytes;
    }
}

TEST(RecordFile, WritesAndReadsWholeRecordsAtTheirPositions) {
    TempDir dir;
    platform::RecordFile file;
    file.Create(dir / "f.dat", kSize);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Path(), dir / "f.dat");
    file.Append(Record(10));
    file.Append(Record(20));
    file.Append(Record(30));
    file.Write(1, Record(40));
    EXPECT_EQ(file.Count(), 3);
    EXPECT_EQ(ReadFile(dir / "f.dat"), Bytes(Record(10)) + Bytes(Record(40)) + Bytes(Record(30)));

    std::vector<unsigned char> got(kSize);
    file.Read(2, got);
    EXPECT_EQ(got, Record(30));
    file.Read(0, got);
    EXPECT_EQ(got, Record(10));

    file.Truncate(1);
    EXPECT_EQ(file.Count(), 1);
    EXPECT_EQ(ReadFile(dir / "f.dat"), Bytes(Record(10)));
}

TEST(RecordFile, TheCountFollowsOtherWritersOfTheFile) {
    TempDir dir;
    platform::RecordFile file;
    file.Create(dir / "f.ndx", kSize);
    file.Append(Record(1));
    platform::RecordFile other;
    other.Open(dir / "f.ndx", kSize);
    other.Append(Record(2));
    EXPECT_EQ(file.Count(), 2);
    std::vector<unsigned char> got(kSize);
    file.Read(1, got);
    EXPECT_EQ(got, Record(2));
}

TEST(RecordFile, AnAppendReplacesAPartialTail) {
    TempDir dir;
    WriteFile(dir / "f.ndx", Bytes(Record(1)) + "torn");
    platform::RecordFile file;
    file.Open(dir / "f.ndx", kSize);
    file.Append(Record(2));
    EXPECT_EQ(file.Count(), 2);
    EXPECT_EQ(ReadFile(dir / "f.ndx"), Bytes(Record(1)) + Bytes(Record(2)));
}

TEST(RecordFile, TryOpenGivesTheErrorNumber) {
    TempDir dir;
    platform::RecordFile file;
    EXPECT_EQ(file.TryOpen(dir / "missing.ndx", kSize), platform::kFileNotFound);
    EXPECT_EQ(file.TryOpen(dir / "nodir/missing.ndx", kSize), platform::kPathNotFound);
    EXPECT_EQ(file.TryOpen(dir.Path(), kSize), platform::kAccessDenied);
    EXPECT_FALSE(file.IsOpen());
    WriteFile(dir / "there.ndx", "");
    EXPECT_EQ(file.TryOpen(dir / "there.ndx", kSize), 0);
    EXPECT_TRUE(file.IsOpen());
}

TEST(RecordFile, TheLockIsHeldAgainstOthersUntilClose) {
    TempDir dir;
    WriteFile(dir / "f.dat", "");
    platform::RecordFile first, second;
    first.Open(dir / "f.dat", kSize);
    second.Open(dir / "f.dat", kSize);
    EXPECT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    first.Close();
    EXPECT_TRUE(second.TryLock());
}

class RecordFileDeath : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    TempDir dir;
};

TEST_F(RecordFileDeath, AReadPastTheLastWholeRecordIsRuntimeError100) {
    WriteFile(dir / "f.ndx", Bytes(Record(1)) + "partial");
    auto readRecord = [&](int64_t n) {
        platform::RecordFile file;
        file.Open(dir / "f.ndx", kSize);
        std::vector<unsigned char> got(kSize);
        file.Read(n, got);
    };
    EXPECT_EXIT(readRecord(1), ::testing::ExitedWithCode(100), "^Runtime error 100\n.*f\\.ndx: ");
    EXPECT_EXIT(readRecord(-1), ::testing::ExitedWithCode(100), "^Runtime error 100\n");
}

TEST_F(RecordFileDeath, OpeningAMissingFileIsRuntimeError2) {
    auto open = [&](const std::string& path) {
        platform::RecordFile file;
        file.Open(path, kSize);
    };
    EXPECT_EXIT(open(dir / "Trawler.cfg"), ::testing::ExitedWithCode(2),
                "^Runtime error 2\n.*Trawler\\.cfg: No such file or directory\n$");
    EXPECT_EXIT(open(dir / "nodir/x.ndx"), ::testing::ExitedWithCode(3), "^Runtime error 3\n");
}

TEST_F(RecordFileDeath, AFullDiskIsRuntimeError112) {
    // /dev/full answers every write as a full disk would.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto write = [] {
        platform::RecordFile file;
        file.Open("/dev/full", kSize);
        file.Append(Record(1));
    };
    EXPECT_EXIT(write(), ::testing::ExitedWithCode(112),
                "^Runtime error 112\n/dev/full: No space left on device\n$");
}

}  // namespace
