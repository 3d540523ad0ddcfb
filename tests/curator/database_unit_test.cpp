// The path tables of a pair, in this process: after every kind of write,
// move and cut, the tables the pair kept in step answer every lookup as
// tables built afresh from the files do. A table that fell out of step
// would only show end to end as a wrong entry removed by some later pass.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace curatortest
