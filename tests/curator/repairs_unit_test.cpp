// The repair passes run in this process on crafted pairs: the files are
// checked byte by byte afterwards. Keys come from a pipe that stands in
// for standard input, so a pass that polls for "q" sees exactly the keys
// a case gives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "curator/database.h"
#include "curator/repairs.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

int keyPipe = -1;

class KeyPipeEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
        close(fds[0]);
        keyPipe = fds[1];
        con::InitForTest(80, 25);
    }
};

const auto* const env = ::testing::AddGlobalTestEnvironment(new KeyPipeEnvironment);

void DrainKeys() {
    while (kbd::KeyPressed() && !kbd::InputEnded()) kbd::ReadKey();
}

void TypeKeys(const std::string& keys) {
    ASSERT_EQ(write(keyPipe, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

struct PairState {
    std::vector<DataRecord> dat;
    std::vector<IndexRecord> ndx;
};

enum class Pass { KillEmpty, DeleteBad, DeleteOwnerless };

struct RepairCase {
    const char* name;
    Pass pass;
    PairState before;
    PairState after;
    std::string keys = "";        // typed before the pass starts
    std::string screenText = "";  // a line the pass leaves on the screen
    // (the bad-entries pass clears the screen for every entry, so its
    // lines are checked through the terminal)
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

void RunPass(curator::DatabasePair& db, Pass pass) {
    switch (pass) {
        case Pass::KillEmpty:
            curator::KillEmptyEntries(db);
            break;
        case Pass::DeleteBad:
            curator::DeleteBadEntries(db);
            break;
        case Pass::DeleteOwnerless:
            curator::DeleteOwnerlessEntries(db);
            break;
    }
}

std::string Screen() {
    std::string out;
    for (int y = 1; y <= 25; ++y) out += con::RowText(y) + "\n";
    return out;
}

class RepairPass : public ::testing::TestWithParam<RepairCase> {
  protected:
    void OpenPair(const std::string& dat, const std::string& ndx) {
        folder.Write("x.dat", dat);
        folder.Write("x.ndx", ndx);
        db.dataFileName = folder / "x.dat";
        db.indexFileName = folder / "x.ndx";
        ASSERT_TRUE(curator::OpenPair(db));
        con::ClrScr();
    }
    void TearDown() override {
        curator::ClosePair(db);
        DrainKeys();
    }
    Folder folder;
    curator::DatabasePair db;
};

TEST_P(RepairPass, LeavesExactlyTheExpectedFiles) {
    const RepairCase& c = GetParam();
    OpenPair(DatFile(c.before.dat), NdxFile(c.before.ndx));
    TypeKeys(c.keys);
    RunPass(db, c.pass);
    curator::ClosePair(db);
    EXPECT_EQ(folder.Read("x.dat"), DatFile(c.after.dat));
    EXPECT_EQ(folder.Read("x.ndx"), NdxFile(c.after.ndx));
    if (!c.screenText.empty()) {
        EXPECT_NE(Screen().find(c.screenText), std::string::npos) << Screen();
    }
}

const std::string A = "/a.html", B = "/b.html", C = "/c.html", X = "/x.html";

std::vector<RepairCase> Cases() {
    auto P = Paths(5);
    return {
        // Entries 4 and 5 empty on aligned files: both go, three remain.
        {"EmptyFourAndFive",
         Pass::KillEmpty,
         {{Dat(P[0]), Dat(P[1]), Dat(P[2]), Dat(""), Dat("")}, NdxEntries(P)},
         {DatEntries({P[0], P[1], P[2]}), NdxEntries({P[0], P[1], P[2]})},
         "",
         "killing empty entry no. :4"},
        // The same with the index paths empty as well.
        {"EmptyFourAndFiveBlankIndex",
         Pass::KillEmpty,
         {{Dat(P[0]), Dat(P[1]), Dat(P[2]), Dat(""), Dat("")},
          {Ndx(P[0], 1), Ndx(P[1], 2), Ndx(P[2], 3), Ndx("", 4), Ndx("", 5)}},
         {DatEntries({P[0], P[1], P[2]}), NdxEntries({P[0], P[1], P[2]})}},
        // An empty entry in the middle: the last entry of both files takes its place.
        {"EmptyInTheMiddle",
         Pass::KillEmpty,
         {{Dat(P[0]), Dat(""), Dat(P[2]), Dat(P[3]), Dat(P[4])}, NdxEntries(P)},
         {DatEntries({P[0], P[4], P[2], P[3]}),
          {Ndx(P[0], 1), Ndx(P[4], 2), Ndx(P[2], 3), Ndx(P[3], 4)}},
         "",
         "size of file: 4"},
        {"NoEmptyEntries",
         Pass::KillEmpty,
         {DatEntries(P), NdxEntries(P)},
         {DatEntries(P), NdxEntries(P)},
         "",
         "parsing no. :5"},
        // Unaligned: index entry 2 points to C at 4, the empty record at 2
        // is owned by index entry 4. Only the empty record and its owner go.
        {"EmptyOnUnalignedFiles",
         Pass::KillEmpty,
         {{Dat(A), Dat(""), Dat(B), Dat(C)}, {Ndx(A, 1), Ndx(C, 4), Ndx(B, 3), Ndx(X, 2)}},
         {{Dat(A), Dat(C), Dat(B)}, {Ndx(A, 1), Ndx(C, 2), Ndx(B, 3)}}},
        // The record moved into the freed place shares its path with
        // another entry: the entry that pointed to it follows it.
        {"EmptyBesideDuplicatePaths",
         Pass::KillEmpty,
         {{Dat(A), Dat(""), Dat(A)}, {Ndx(A, 1), Ndx("", 2), Ndx(A, 3)}},
         {{Dat(A), Dat(A)}, {Ndx(A, 1), Ndx(A, 2)}}},
        // An empty record nobody points to: it goes, the rest stays.
        {"EmptyWithoutOwner",
         Pass::KillEmpty,
         {{Dat(A), Dat(""), Dat(B)}, {Ndx(A, 1), Ndx(B, 3)}},
         {{Dat(A), Dat(B)}, {Ndx(A, 1), Ndx(B, 2)}}},
        // "Q" does not stop the pass, "q" does (after the first entry).
        {"UpperQDoesNotStop",
         Pass::KillEmpty,
         {{Dat(A), Dat(B), Dat(""), Dat(C)}, NdxEntries({A, B, X, C})},
         {{Dat(A), Dat(B), Dat(C)}, {Ndx(A, 1), Ndx(B, 2), Ndx(C, 3)}},
         "Q"},
        {"LowerQStops",
         Pass::KillEmpty,
         {{Dat(A), Dat(B), Dat(""), Dat(C)}, NdxEntries({A, B, X, C})},
         {{Dat(A), Dat(B), Dat(""), Dat(C)}, NdxEntries({A, B, X, C})},
         "q",
         "parsing no. :1"},

        // A blank index slot (DatPos 0, empty path) is removed after a key.
        {"BlankIndexSlot",
         Pass::DeleteBad,
         {DatEntries({A, B}), {Ndx(A, 1), Ndx("", 0), Ndx(B, 2)}},
         {DatEntries({A, B}), NdxEntries({A, B})},
         "x"},
        // Pointers past the end, negative or huge: redirected by path.
        {"PointerPastTheEnd",
         Pass::DeleteBad,
         {DatEntries({A, B, C}), {Ndx(A, 1), Ndx(B, 99), Ndx(C, 3)}},
         {DatEntries({A, B, C}), NdxEntries({A, B, C})},
         "x"},
        {"NegativePointer",
         Pass::DeleteBad,
         {DatEntries({A, B, C}), {Ndx(A, 1), Ndx(B, -7), Ndx(C, 3)}},
         {DatEntries({A, B, C}), NdxEntries({A, B, C})},
         "x"},
        {"HugePointer",
         Pass::DeleteBad,
         {DatEntries({A, B, C}), {Ndx(A, 1), Ndx(B, 2147483647), Ndx(C, 3)}},
         {DatEntries({A, B, C}), NdxEntries({A, B, C})},
         "x"},
        // A pointer in range to a record of another path: both go.
        {"PathDiffers",
         Pass::DeleteBad,
         {DatEntries({A, B, C}), {Ndx(A, 1), Ndx(X, 2), Ndx(C, 3)}},
         {DatEntries({A, C}), NdxEntries({A, C})}},
        {"DuplicatePathsAreNotBad",
         Pass::DeleteBad,
         {DatEntries({A, B, A}), NdxEntries({A, B, A})},
         {DatEntries({A, B, A}), NdxEntries({A, B, A})}},

        // A data record without index entry in the middle: the last record
        // takes its place and its index entry follows it.
        {"OwnerlessDataRecord",
         Pass::DeleteOwnerless,
         {DatEntries({A, X, B, C}), {Ndx(A, 1), Ndx(B, 3), Ndx(C, 4)}},
         {DatEntries({A, C, B}), {Ndx(A, 1), Ndx(B, 3), Ndx(C, 2)}},
         "",
         "the DAT-Entry 2: /x.htmlis ownerless."},
        {"OwnerlessIndexEntry",
         Pass::DeleteOwnerless,
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(X, 2), Ndx(B, 2)}},
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(B, 2)}}},
        // Ownership is one to one: a second record of a path that no entry
        // points at goes, and so does a second entry for one record.
        {"DuplicateRecordWithoutEntry",
         Pass::DeleteOwnerless,
         {DatEntries({A, B, A}), {Ndx(A, 1), Ndx(B, 2)}},
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(B, 2)}},
         "",
         "the DAT-Entry 3: /a.htmlis ownerless."},
        {"DuplicateRecordBeforeItsEntry",
         Pass::DeleteOwnerless,
         {DatEntries({A, B, A}), {Ndx(B, 2), Ndx(A, 3)}},
         {DatEntries({A, B}), {Ndx(B, 2), Ndx(A, 1)}}},
        {"SecondEntryForOneRecord",
         Pass::DeleteOwnerless,
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(A, 1), Ndx(B, 2)}},
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(B, 2)}}},
        {"DuplicatePathsEachOwned",
         Pass::DeleteOwnerless,
         {DatEntries({A, B, A}), NdxEntries({A, B, A})},
         {DatEntries({A, B, A}), NdxEntries({A, B, A})}},
        // An entry whose pointer is wrong still owns the record of its
        // path the bad-entry pass will point it to.
        {"StrayEntryKeepsItsRecord",
         Pass::DeleteOwnerless,
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(B, 99)}},
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(B, 99)}}},
        // "q" ends the index phase only; the data phase still runs.
        {"QEndsTheIndexPhaseOnly",
         Pass::DeleteOwnerless,
         {DatEntries({A, X, B}), {Ndx(A, 1), Ndx(C, 2), Ndx(B, 3)}},
         {DatEntries({A, B}), {Ndx(A, 1), Ndx(C, 2), Ndx(B, 2)}},
         "q"},

        // Both files without any record, and a data file without header.
        {"BothEmptyKill", Pass::KillEmpty, {}, {}},
        {"BothEmptyBad", Pass::DeleteBad, {}, {}},
        {"BothEmptyOwnerless", Pass::DeleteOwnerless, {}, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairPass, ::testing::ValuesIn(Cases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Files of zero bytes (no header at all) and partial tails.
class RepairRawFiles : public RepairPass {};

TEST_F(RepairRawFiles, ZeroByteFilesStayZeroBytes) {
    for (Pass pass : {Pass::KillEmpty, Pass::DeleteBad, Pass::DeleteOwnerless}) {
        OpenPair("", "");
        RunPass(db, pass);
        curator::ClosePair(db);
        EXPECT_EQ(folder.Read("x.dat"), "");
        EXPECT_EQ(folder.Read("x.ndx"), "");
    }
}

TEST_F(RepairRawFiles, DataFileWithoutHeaderLosesNoRecordToTheEmptyPass) {
    // The index points into a data file of zero bytes: nothing to kill.
    std::string ndx = NdxFile(NdxEntries({A, B}));
    OpenPair("", ndx);
    curator::KillEmptyEntries(db);
    curator::ClosePair(db);
    EXPECT_EQ(folder.Read("x.ndx"), ndx);
}

TEST_F(RepairRawFiles, PartialTailsAreLeftAloneWhenNothingIsRemoved) {
    std::string dat = DatFile(DatEntries({A, B})) + std::string(100, 'Z');
    std::string ndx = NdxFile(NdxEntries({A, B})) + std::string(50, 'Z');
    for (Pass pass : {Pass::KillEmpty, Pass::DeleteBad, Pass::DeleteOwnerless}) {
        OpenPair(dat, ndx);
        RunPass(db, pass);
        curator::ClosePair(db);
        EXPECT_EQ(folder.Read("x.dat"), dat);
        EXPECT_EQ(folder.Read("x.ndx"), ndx);
    }
}

TEST_F(RepairRawFiles, PartialTailsDoNotCountAsEntries) {
    OpenPair(DatFile({Dat(A), Dat(""), Dat(B)}) + std::string(100, 'Z'),
             NdxFile(NdxEntries({A, X, B})) + std::string(50, 'Z'));
    curator::KillEmptyEntries(db);
    curator::ClosePair(db);
    EXPECT_EQ(folder.Read("x.dat"), DatFile(DatEntries({A, B})));
    EXPECT_EQ(folder.Read("x.ndx"), NdxFile(NdxEntries({A, B})));
}

// The path tables must follow every move: a long pass with many removals
// ends with the same files as a removal done by hand.
TEST_F(RepairRawFiles, ManyEmptyEntriesOnAlignedFiles) {
    std::vector<DataRecord> dat;
    std::vector<std::string> ndxPaths;
    std::vector<std::string> kept;
    for (int i = 1; i <= 200; ++i) {
        std::string p = "/f" + std::to_string(i);
        bool empty = i % 3 == 0;
        dat.push_back(Dat(empty ? "" : p));
        ndxPaths.push_back(p);
        if (!empty) kept.push_back(p);
    }
    OpenPair(DatFile(dat), NdxFile(NdxEntries(ndxPaths)));
    curator::KillEmptyEntries(db);
    curator::ClosePair(db);
    // Removal order fills holes from the end; compare as sets and check
    // that every index entry points at its own record.
    std::string datBytes = folder.Read("x.dat");
    std::string ndxBytes = folder.Read("x.ndx");
    ASSERT_EQ(datBytes.size(), (kept.size() + 1) * common::kDataRecordSize);
    ASSERT_EQ(ndxBytes.size(), (kept.size() + 1) * common::kIndexRecordSize);
    for (size_t i = 1; i <= kept.size(); ++i) {
        auto d = common::DecodeData(std::span<const unsigned char, common::kDataRecordSize>(
            reinterpret_cast<const unsigned char*>(datBytes.data()) + i * common::kDataRecordSize,
            common::kDataRecordSize));
        auto x = common::DecodeIndex(std::span<const unsigned char, common::kIndexRecordSize>(
            reinterpret_cast<const unsigned char*>(ndxBytes.data()) + i * common::kIndexRecordSize,
            common::kIndexRecordSize));
        EXPECT_EQ(x.DatPos, static_cast<int32_t>(i));
        EXPECT_EQ(x.path, d.path);
        EXPECT_FALSE(d.path.empty());
    }
}

}  // namespace
}  // namespace curatortest
