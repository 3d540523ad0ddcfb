// Record files: counts from the file size, positioned access, the run-time
// error numbers of a read past the end, of a file that cannot be opened and
// of a full disk, and the report a caller makes of them.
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

// Exercises RecordFile, which treats a file as records of one fixed size addressed from 0, here
// 260 bytes each. Most tests compare the calls with the raw bytes on disk, so both the position
// and the content of a record are checked. Errors come back as numbers from the calls; Failure and
// ReportRuntimeError then turn a number into the text a user sees, which ReportOf captures from
// standard error.
constexpr int kSize = 260;

// The first and last bytes differ from the filling, so a record read or written a byte off does
// not compare equal: Record(10) starts with 11, ends with 12 and holds 10 between.
std::vector<unsigned char> Record(unsigned char fill) {
    std::vector<unsigned char> r(kSize, fill);
    r[0] = static_cast<unsigned char>(fill + 1);
    r[kSize - 1] = static_cast<unsigned char>(fill + 2);
    return r;
}

std::string Bytes(const std::vector<unsigned char>& r) { return std::string(r.begin(), r.end()); }

TEST(RecordFile, CountsWholeRecordsAndIgnoresAPartialTail) {
    TempDir dir;
    // Count is the file size divided by the record size, rounded down: 259 bytes hold no record,
    // 260 hold one, and 3 * 260 + 17 = 797 hold three.
    struct Case {
        size_t bytes;
        int64_t count;
    } cases[] = {{0, 0}, {1, 0}, {kSize - 1, 0}, {kSize, 1}, {3 * kSize + 17, 3}};
    for (const Case& c : cases) {
        WriteFile(dir / "f.ndx", std::string(c.bytes, 'x'));
        platform::RecordFile file;
        ASSERT_EQ(file.Open(dir / "f.ndx", kSize), 0);
        EXPECT_EQ(file.Count(), c.count) << c.bytes;
    }
}

TEST(RecordFile, WritesAndReadsWholeRecordsAtTheirPositions) {
    TempDir dir;
    platform::RecordFile file;
    ASSERT_EQ(file.Create(dir / "f.dat", kSize), 0);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Path(), dir / "f.dat");
    EXPECT_EQ(file.Append(Record(10)), 0);
    EXPECT_EQ(file.Append(Record(20)), 0);
    EXPECT_EQ(file.Append(Record(30)), 0);
    // Record 1 starts at byte 260. Writing it must change the middle record and neither neighbour,
    // and must not make the file longer.
    EXPECT_EQ(file.Write(1, Record(40)), 0);
    EXPECT_EQ(file.Count(), 3);
    EXPECT_EQ(ReadFile(dir / "f.dat"), Bytes(Record(10)) + Bytes(Record(40)) + Bytes(Record(30)));

    // The buffer already has the size of one record before Read fills it.
    std::vector<unsigned char> got(kSize);
    // Reading the last record before the first shows that the position comes from the record
    // number and not from where the previous call stopped.
    EXPECT_EQ(file.Read(2, got), 0);
    EXPECT_EQ(got, Record(30));
    EXPECT_EQ(file.Read(0, got), 0);
    EXPECT_EQ(got, Record(10));

    // The argument counts records, not bytes: one record stays, which is 260 bytes.
    EXPECT_EQ(file.Truncate(1), 0);
    EXPECT_EQ(file.Count(), 1);
    EXPECT_EQ(ReadFile(dir / "f.dat"), Bytes(Record(10)));
}

TEST(RecordFile, TheCountFollowsOtherWritersOfTheFile) {
    TempDir dir;
    platform::RecordFile file;
    ASSERT_EQ(file.Create(dir / "f.ndx", kSize), 0);
    EXPECT_EQ(file.Append(Record(1)), 0);
    // A second handle on the same file. The first must see the record it appends, so Count cannot
    // rest on a number remembered from the first handle's own writes.
    platform::RecordFile other;
    ASSERT_EQ(other.Open(dir / "f.ndx", kSize), 0);
    EXPECT_EQ(other.Append(Record(2)), 0);
    EXPECT_EQ(file.Count(), 2);
    std::vector<unsigned char> got(kSize);
    EXPECT_EQ(file.Read(1, got), 0);
    EXPECT_EQ(got, Record(2));
}

TEST(RecordFile, AnAppendReplacesAPartialTail) {
    TempDir dir;
    // 264 bytes: one whole record and four bytes of a broken one. The append has to go to byte
    // 260, over the tail; at the real end of the file every later record would be four bytes out
    // of place.
    WriteFile(dir / "f.ndx", Bytes(Record(1)) + "torn");
    platform::RecordFile file;
    ASSERT_EQ(file.Open(dir / "f.ndx", kSize), 0);
    EXPECT_EQ(file.Append(Record(2)), 0);
    EXPECT_EQ(file.Count(), 2);
    EXPECT_EQ(ReadFile(dir / "f.ndx"), Bytes(Record(1)) + Bytes(Record(2)));
}

TEST(RecordFile, OpenGivesTheErrorNumber) {
    TempDir dir;
    platform::RecordFile file;
    EXPECT_EQ(file.Open(dir / "missing.ndx", kSize), platform::kFileNotFound);
    EXPECT_EQ(file.Open(dir / "nodir/missing.ndx", kSize), platform::kPathNotFound);
    // A directory is refused by Open itself, with kAccessDenied, and not by a later read.
    EXPECT_EQ(file.Open(dir.Path(), kSize), platform::kAccessDenied);
    // After three failed attempts the object is still closed, and the same object can then open a
    // file that exists.
    EXPECT_FALSE(file.IsOpen());
    WriteFile(dir / "there.ndx", "");
    EXPECT_EQ(file.Open(dir / "there.ndx", kSize), 0);
    EXPECT_TRUE(file.IsOpen());
}

TEST(RecordFile, TheLockIsHeldAgainstOthersUntilClose) {
    TempDir dir;
    WriteFile(dir / "f.dat", "");
    // Both handles are in one process, so the lock has to belong to the open file. The classic
    // POSIX record locks belong to the process and would let the second one through.
    platform::RecordFile first, second;
    ASSERT_EQ(first.Open(dir / "f.dat", kSize), 0);
    // Opening takes no lock: the second Open succeeds, and TryLock alone decides who holds the
    // file.
    ASSERT_EQ(second.Open(dir / "f.dat", kSize), 0);
    EXPECT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    first.Close();
    EXPECT_TRUE(second.TryLock());
}

// The caller that gives up on a failure makes the report: the error
// number, the file and what the system says, as the program ends with it.
std::string ReportOf(const platform::RuntimeFailure& failure) {
    ::testing::internal::CaptureStderr();
    platform::ReportRuntimeError(failure);
    return ::testing::internal::GetCapturedStderr();
}

TEST(RecordFile, AReadPastTheLastWholeRecordIsError100) {
    TempDir dir;
    WriteFile(dir / "f.ndx", Bytes(Record(1)) + "partial");
    platform::RecordFile file;
    ASSERT_EQ(file.Open(dir / "f.ndx", kSize), 0);
    // Filled with 7 so that a failed read which still wrote something into the buffer would show.
    std::vector<unsigned char> got(kSize, 7);
    // Record 1 is the partial tail, -1 lies before the file and 5 well past its end; all three
    // give the same number.
    for (int64_t n : {int64_t{1}, int64_t{-1}, int64_t{5}}) {
        EXPECT_EQ(file.Read(n, got), platform::kReadPastEnd) << n;
        EXPECT_EQ(got, std::vector<unsigned char>(kSize, 7)) << n;
    }
    // No system call failed here, so the report carries its own wording in place of a system
    // message. The slash binds tighter than the plus, so the path is joined before the text is put
    // together.
    EXPECT_EQ(ReportOf(file.Failure(platform::kReadPastEnd)),
              "Runtime error 100\n" + dir / "f.ndx" + ": read past the last whole record\n");
}

TEST(RecordFile, AFileThatCannotBeOpenedIsReportedWithItsName) {
    TempDir dir;
    struct Case {
        std::string path;
        int code;
        std::string report;
    };
    // The system's message is the same in both rows, as both are ENOENT; the number 2 or 3 tells
    // whether the file or its directory is missing.
    const Case cases[] = {
        {dir / "Trawler.cfg", platform::kFileNotFound,
         "Runtime error 2\n" + dir / "Trawler.cfg" + ": No such file or directory\n"},
        {dir / "nodir/x.ndx", platform::kPathNotFound,
         "Runtime error 3\n" + dir / "nodir/x.ndx" + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        platform::RecordFile file;
        const int code = file.Open(c.path, kSize);
        EXPECT_EQ(code, c.code) << c.path;
        // Failure is asked of a file that never opened, so the object has to keep the path and the
        // system's error from the failed attempt.
        EXPECT_EQ(ReportOf(file.Failure(code)), c.report);
    }
}

TEST(RecordFile, AFullDiskIsError112) {
    // /dev/full answers every write as a full disk would.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    platform::RecordFile file;
    ASSERT_EQ(file.Open("/dev/full", kSize), 0);
    // Opening the device succeeds, so the error first appears at the write and must come back from
    // Append itself.
    const int code = file.Append(Record(1));
    EXPECT_EQ(code, platform::kDiskFull);
    EXPECT_EQ(ReportOf(file.Failure(code)),
              "Runtime error 112\n/dev/full: No space left on device\n");
}

}  // namespace
