// The path tables of a pair, in this process: after every kind of write,
// move and cut, the tables the pair kept in step answer every lookup as
// tables built afresh from the files do. A table that fell out of step
// would only show end to end as a wrong entry removed by some later pass.
// And a pair whose file failed, which does nothing more.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "curator/database.h"
#include "platform/console.h"
#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

using curator::DatabasePair;

const std::string A = "/a.html", B = "/b.html", C = "/c.html";
// Longer than a record holds: the file keeps its first 255 bytes.
const std::string kLong = "/" + std::string(300, 'l');

// Every lookup of the module over the paths and positions the pair can
// hold now, in one comparable value.
std::vector<int64_t> Answers(DatabasePair& db) {
    std::vector<int64_t> out;
    for (const std::string& p : {A, B, C, kLong, kLong.substr(0, 255), std::string()}) {
        out.push_back(curator::FindDatByPath(db, p));
        out.push_back(curator::FindNdxByPath(db, p));
        out.push_back(curator::NdxPathCount(db, p));
    }
    const int64_t datCount = curator::DatCount(db), ndxCount = curator::NdxCount(db);
    for (int64_t n = -1; n <= datCount + 1; ++n) {
        out.push_back(curator::FindNdxByPointer(db, n));
        out.push_back(curator::DatRecordOwned(db, n));
    }
    for (int64_t e = 0; e <= ndxCount; ++e) out.push_back(curator::NdxEntryRepeats(db, e));
    return out;
}

struct Step {
    const char* name;
    std::function<void(DatabasePair&)> apply;
};

TEST(PathTables, StayInStepWithEveryChange) {
    con::InitForTest(80, 25);  // refused positions write their line
    Folder folder;
    folder.WritePair("x", {Dat(A), Dat(B), Dat(A), Dat(C), Dat(""), Dat(B)},
                     {Ndx(A, 1), Ndx(B, 2), Ndx(A, 3), Ndx(C, 9), Ndx("", 5), Ndx(B, 2)});
    DatabasePair db;
    db.dataFileName = folder / "x.dat";
    db.indexFileName = folder / "x.ndx";
    ASSERT_TRUE(curator::OpenPair(db));

    using curator::OwnerSearch;
    const std::vector<Step> steps = {
        {"long path written", [](DatabasePair& d) { curator::WriteDat(d, 2, Dat(kLong)); }},
        {"long path indexed", [](DatabasePair& d) { curator::WriteNdx(d, 2, Ndx(kLong, 2)); }},
        {"second pointer to a record", [](DatabasePair& d) { curator::WriteNdx(d, 4, Ndx(A, 1)); }},
        {"data record appended",
         [](DatabasePair& d) { curator::WriteDat(d, curator::DatCount(d), Dat(C)); }},
        {"aligned entry deleted", [](DatabasePair& d) { curator::DeleteEntry(d, 1); }},
        {"last record moved", [](DatabasePair& d) { curator::MoveLastDatTo(d, 2); }},
        {"record with pointer owners deleted",
         [](DatabasePair& d) { curator::DeleteDatEntry(d, 3, OwnerSearch::Pointer); }},
        {"record with a stray owner deleted",
         [](DatabasePair& d) { curator::DeleteDatEntry(d, 1, OwnerSearch::PointerOrPath); }},
        {"index entry deleted", [](DatabasePair& d) { curator::DeleteNdx(d, 1); }},
        {"data record deleted", [](DatabasePair& d) { curator::DeleteDat(d, 1); }},
        {"refused write", [](DatabasePair& d) { curator::WriteNdx(d, 99, Ndx(C, 1)); }},
        {"files cut", [](DatabasePair& d) {
             curator::TruncateDat(d, 2);
             curator::TruncateNdx(d, 1);
         }}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Answers(db);  // the tables exist before the change, so it has to update them
        step.apply(db);
        const std::vector<int64_t> kept = Answers(db);
        curator::ResetPathTables(db);
        EXPECT_EQ(kept, Answers(db));
    }
    curator::ClosePair(db);
}

// Lowers this process's file size limit for its lifetime: a write beyond
// it fails (EFBIG) as on a disk that takes no more.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

// The first failure is kept for the program's main to report; after it no
// operation touches the files or shows a line, so the dialogs can return
// up to main without anything more happening on the way.
TEST(FailedPair, KeepsTheFirstFailureAndDoesNothingAfterIt) {
    con::InitForTest(80, 25);
    Folder folder;
    folder.WritePair("x", DatEntries(Paths(8)), NdxEntries(Paths(8)));
    DatabasePair db;
    db.dataFileName = folder / "x.dat";
    db.indexFileName = folder / "x.ndx";
    ASSERT_TRUE(curator::OpenPair(db));
    const std::string dat = folder.Read("x.dat"), ndx = folder.Read("x.ndx");
    {
        FileSizeLimit limit(2000);
        // The last record moves into place 7, beyond the limit.
        curator::DeleteEntry(db, 7);
    }
    ASSERT_TRUE(curator::Failed(db));
    EXPECT_EQ(db.failure.code, 101);
    EXPECT_EQ(db.failure.sysErr, EFBIG);
    EXPECT_EQ(db.failure.file, folder / "x.dat");

    const int row = con::WhereY();
    const std::vector<Step> after = {
        {"refused read",
         [](DatabasePair& d) {
             DataRecord r;
             curator::ReadDat(d, 99, r);
         }},
        {"write", [](DatabasePair& d) { curator::WriteNdx(d, 1, Ndx("/x.html", 1)); }},
        {"delete",
         [](DatabasePair& d) { curator::DeleteDatEntry(d, 2, curator::OwnerSearch::Pointer); }},
        {"move", [](DatabasePair& d) { curator::MoveLastDatTo(d, 1); }},
        {"cut", [](DatabasePair& d) { curator::TruncateNdx(d, 1); }},
        {"new pair", [](DatabasePair& d) { EXPECT_FALSE(curator::CreateDatabase(d)); }}};
    for (const Step& step : after) {
        SCOPED_TRACE(step.name);
        step.apply(db);
        EXPECT_EQ(con::WhereY(), row);
        EXPECT_EQ(folder.Read("x.dat"), dat);
        EXPECT_EQ(folder.Read("x.ndx"), ndx);
    }
    DataRecord record = Dat("/kept.html");
    curator::ReadDat(db, 1, record);
    EXPECT_EQ(record.path, "/kept.html");
    EXPECT_EQ(db.failure.code, 101);
    curator::ClosePair(db);
}

}  // namespace
}  // namespace curatortest
