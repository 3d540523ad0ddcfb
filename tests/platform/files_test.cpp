// Files and directories: error numbers through the real calls, name
// resolution without regard to letter case.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs the platform layer's file functions on real files and compares their results with the
// program's own error numbers. The tests that touch the disk work inside a TempDir of their own,
// set up files there, make the call and then look at the disk again, so a failure has to give the
// right number and also leave the files alone. ErrorNumber is checked first, because the numbers
// expected from the later calls follow its table. Two tests change the current directory, which
// the whole process shares, and change it back before they end.
TEST(ErrorNumbers, ErrnoValuesMapToTheProgramsNumbers) {
    TempDir dir;
    // The path decides between two answers for ENOENT: with its directory present the file is
    // missing, otherwise the path is. A bare name counts as lying in ".", which exists, so it
    // gives kFileNotFound. EINVAL and EMFILE have no number of their own here and come back
    // unchanged.
    struct Case {
        int err;
        std::string path;
        int expected;
    } cases[] = {
        {ENOENT, dir / "missing", platform::kFileNotFound},
        {ENOENT, dir / "nodir/missing", platform::kPathNotFound},
        {ENOENT, "missing-in-the-current-directory", platform::kFileNotFound},
        {ENOTDIR, dir / "x", platform::kPathNotFound},
        {EACCES, "", platform::kAccessDenied},
        {EPERM, "", platform::kAccessDenied},
        {EROFS, "", platform::kAccessDenied},
        {EISDIR, "", platform::kAccessDenied},
        {EEXIST, "", platform::kAccessDenied},
        {EXDEV, "", platform::kNotSameDevice},
        {ENOSPC, "", platform::kDiskFull},
        {EINVAL, "", EINVAL},
        {EMFILE, "", EMFILE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ErrorNumber(c.err, c.path), c.expected) << c.err << " " << c.path;
}

// The path helpers the programs build their names with; ErrorNumber's
// "file" or "path not found" rests on DirectoryOf.
TEST(Paths, JoinAndDirectoryOf) {
    // Join adds a slash only where one is needed: "data" and "data/" give the same result, and an
    // empty directory adds nothing, so the name stays relative.
    const struct {
        std::string dir, name, joined;
    } joins[] = {
        {"", "a.dat", "a.dat"},
        {"data", "a.dat", "data/a.dat"},
        {"data/", "a.dat", "data/a.dat"},
        {"/", "a.dat", "/a.dat"},
    };
    for (const auto& c : joins) EXPECT_EQ(platform::Join(c.dir, c.name), c.joined) << c.dir;

    // Trailing slashes go before the last part is cut off, so "x/y/" gives "x" and "x//" gives
    // ".". A path without a directory gives "." rather than an empty string, and the root stays
    // its own directory.
    const struct {
        std::string path, dir;
    } dirs[] = {
        {"a.dat", "."},       {"", "."},     {"/a.dat", "/"}, {"/", "/"}, {"x/a.dat", "x"},
        {"x/y/a.dat", "x/y"}, {"x/y/", "x"}, {"x//", "."},
    };
    for (const auto& c : dirs) EXPECT_EQ(platform::DirectoryOf(c.path), c.dir) << c.path;
}

TEST(MoveFile, NeverReplacesAnExistingTarget) {
    TempDir dir;
    std::string from = dir / "from.html", to = dir / "to.html";
    // The length is given because the bytes hold a NUL, at which a plain literal would end: 3 + 1
    // + 7 + 2 = 13.
    std::string fromBytes("new\0content\r\n", 13), toBytes("old content");
    WriteFile(from, fromBytes);
    WriteFile(to, toBytes);
    // A plain POSIX rename would replace the target without a word, so the refusal has to come
    // from MoveFile itself. An existing target gives the number that EEXIST has in the table
    // above.
    EXPECT_EQ(platform::MoveFile(from, to), platform::kAccessDenied);
    EXPECT_EQ(ReadFile(from), fromBytes);
    EXPECT_EQ(ReadFile(to), toBytes);
}

TEST(MoveFile, MovesIntoAnotherDirectoryKeepingTheBytes) {
    TempDir dir;
    // A NUL, a byte that is not valid UTF-8, and blanks before a line end: a move that treated the
    // content as text would change one of them. The length is again explicit because of the NUL.
    std::string bytes("\x00\xff html \n", 9);
    WriteFile(dir / "tmp.html", bytes);
    // This file is written for the sake of its directories: a move into a missing directory would
    // give kPathNotFound.
    WriteFile(dir / "a/b/keep", "");
    EXPECT_EQ(platform::MoveFile(dir / "tmp.html", dir / "a/b/index.html"), 0);
    EXPECT_FALSE(Exists(dir / "tmp.html"));
    EXPECT_EQ(ReadFile(dir / "a/b/index.html"), bytes);
}

TEST(MoveFile, FailuresGiveTheirNumbersAndTouchNothing) {
    TempDir dir;
    WriteFile(dir / "present", "x");
    // In the last row the source exists and the target's directory is what is missing, so the
    // number has to tell of the target's path as well as the source's.
    struct Case {
        std::string from, to;
        int expected;
    } cases[] = {
        {dir / "missing", dir / "target", platform::kFileNotFound},
        {dir / "nodir/missing", dir / "target", platform::kPathNotFound},
        {dir / "present", dir / "nodir/target", platform::kPathNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MoveFile(c.from, c.to), c.expected) << c.from << " -> " << c.to;
        EXPECT_FALSE(Exists(c.to));
    }
    // The last case had a real source; the failed move must leave it in place with its content.
    EXPECT_EQ(ReadFile(dir / "present"), "x");
}

TEST(Directories, CreateDeleteAndChangeGiveTheirNumbers) {
    TempDir dir;
    EXPECT_EQ(platform::CreateDir(dir / "new"), 0);
    // A second create meets EEXIST, which the table turns into kAccessDenied.
    EXPECT_EQ(platform::CreateDir(dir / "new"), platform::kAccessDenied);
    EXPECT_EQ(platform::CreateDir(dir / "missing/level"), platform::kPathNotFound);
    WriteFile(dir / "file", "x");
    // A plain file stands where a directory is needed. That is ENOTDIR, reported like a missing
    // directory.
    EXPECT_EQ(platform::CreateDir(dir / "file/level"), platform::kPathNotFound);

    EXPECT_EQ(platform::DeleteFile(dir / "file"), 0);
    EXPECT_FALSE(Exists(dir / "file"));
    EXPECT_EQ(platform::DeleteFile(dir / "file"), platform::kFileNotFound);
    EXPECT_EQ(platform::DeleteFile(dir / "missing/file"), platform::kPathNotFound);
    // DeleteFile is for files: the empty directory "new" is refused and stays, and the change of
    // directory below relies on it.
    EXPECT_EQ(platform::DeleteFile(dir / "new"), platform::kAccessDenied);

    // Saved because the current directory belongs to the process, and later tests in the same run
    // would otherwise start inside a deleted TempDir.
    std::string before = platform::CurrentDir();
    // The parent exists here, yet the answer is kPathNotFound: for ChangeDir the missing last part
    // is itself a directory, so ErrorNumber's rule for files does not hold.
    EXPECT_EQ(platform::ChangeDir(dir / "missing"), platform::kPathNotFound);
    EXPECT_EQ(platform::CurrentDir(), before);
    EXPECT_EQ(platform::ChangeDir(dir / "new"), 0);
    EXPECT_EQ(platform::CurrentDir(), dir / "new");
    EXPECT_EQ(platform::ChangeDir(before), 0);
}

TEST(Files, CreateEmptyFileFailsWhenTheFileExists) {
    TempDir dir;
    EXPECT_EQ(platform::CreateEmptyFile(dir / "rbusy.1"), 0);
    EXPECT_TRUE(platform::IsRegularFile(dir / "rbusy.1"));
    EXPECT_EQ(platform::FileSize(dir / "rbusy.1"), 0);
    // Creating must fail on an existing file instead of opening or emptying it, so a caller can
    // tell from the result whether it made the file.
    EXPECT_EQ(platform::CreateEmptyFile(dir / "rbusy.1"), platform::kAccessDenied);
    EXPECT_EQ(platform::CreateEmptyFile(dir / "nodir/rbusy.1"), platform::kPathNotFound);
}

TEST(Files, SizeExistenceAndKind) {
    TempDir dir;
    WriteFile(dir / "f", std::string(2409 * 3 + 5, 'a'));
    // Starts at a value that is neither success nor the expected error, so the check for 0 proves
    // that a successful call sets it.
    int error = -1;
    EXPECT_EQ(platform::FileSize(dir / "f", &error), 2409 * 3 + 5);
    EXPECT_EQ(error, 0);
    // Failure is -1 because 0 is the valid size of an empty file; the reason comes through the
    // second argument.
    EXPECT_EQ(platform::FileSize(dir / "g", &error), -1);
    EXPECT_EQ(error, platform::kFileNotFound);
    EXPECT_TRUE(platform::PathExists(dir / "f"));
    EXPECT_TRUE(platform::PathExists(dir.Path()));
    EXPECT_FALSE(platform::PathExists(dir / "g"));
    EXPECT_FALSE(platform::PathExists(""));
    EXPECT_TRUE(platform::IsRegularFile(dir / "f"));
    EXPECT_FALSE(platform::IsRegularFile(dir.Path()));
}

TEST(ResolveName, FindsTheExistingSpellingWithoutRegardToCase) {
    TempDir dir;
    // Two of these names differ in case alone, so the test needs a file system that keeps "a.log"
    // and "A.LOG" apart.
    WriteFile(dir / "Trawler.SITE.dat", "");
    WriteFile(dir / "a.log", "");
    WriteFile(dir / "A.LOG", "");
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"trawler.site.dat", "Trawler.SITE.dat"},
        {"TRAWLER.SITE.DAT", "Trawler.SITE.dat"},
        {"A.LOG", "A.LOG"},  // an exact match wins over another spelling
        {"a.log", "a.log"},
        {"Trawler1.log", "Trawler1.log"},  // nothing matches: the name as given
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ResolveName(dir.Path(), c.name), dir / c.expected) << c.name;
        // ResolvePath takes directory and name as one path and must come to the same answer as the
        // two-part call.
        EXPECT_EQ(platform::ResolvePath(dir / c.name), dir / c.expected) << c.name;
    }
    // A slash already at the end of the directory must not be doubled in the result.
    EXPECT_EQ(platform::ResolveName(dir.Path() + "/", "TRAWLER.site.dat"),
              dir / "Trawler.SITE.dat");
    // A directory that cannot be searched is no error here: the name comes back joined as given,
    // and opening it later yields the error number.
    EXPECT_EQ(platform::ResolveName(dir / "missing", "x.dat"), dir / "missing/x.dat");
}

TEST(ResolveName, AnEmptyDirectoryMeansTheCurrentOne) {
    TempDir dir;
    WriteFile(dir / "TRAWLER.CFG", "");
    std::string before = platform::CurrentDir();
    // Stops the test on failure, since the lookups below would otherwise search some other
    // directory.
    ASSERT_EQ(platform::ChangeDir(dir.Path()), 0);
    // The result is the bare name found, without "./" in front, so it can be used as a relative
    // path just as the caller wrote it.
    EXPECT_EQ(platform::ResolveName("", "Trawler.cfg"), "TRAWLER.CFG");
    EXPECT_EQ(platform::ResolvePath("Trawler.cfg"), "TRAWLER.CFG");
    EXPECT_EQ(platform::ResolveName("", "other.cfg"), "other.cfg");
    ASSERT_EQ(platform::ChangeDir(before), 0);
}

}  // namespace
