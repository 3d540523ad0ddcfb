// The database menu, the views and the repairs through the terminal, on
// crafted pairs that are checked byte by byte afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

using testsupport::PtySession;

const std::string A = "/a.html", B = "/b.html", C = "/c.html", X = "/x.html";

// Rows are counted from 1. Cutting to n characters lets a test compare the start of a row without
// spelling out the blanks that pad it.
std::string RowStart(PtySession& s, int row, size_t n) { return s.RowText(row).substr(0, n); }

// The search resumes one character after each hit, so overlapping occurrences count too.
int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Quits the database menu and so the program.
void QuitMenu(PtySession& s) {
    s.SendKeys("q");
    // Waiting for the exit also makes it sound for callers to compare the files next, as the
    // program can no longer write to them.
    EXPECT_EQ(s.WaitExit(), 0) << s.Dump();
}

TEST(DatabaseMenu, DefaultPairOpensWithoutAsking) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(2)), NdxEntries(Paths(2)));
    auto s = StartInDatabaseMenu(f);
    const std::vector<std::string> rows = {"Database for server: ",
                                           "You can:",
                                           "",
                                           "(V)iew Database",
                                           "view (D)AT only",
                                           "view (N)DX only",
                                           "delete (b)ad entries",
                                           "delete (o)wnerless entries (can take time)",
                                           "(c)reate a new one"};
    // Row i + 1 must hold the text and then nothing but blanks. For the first row this proves that
    // the default pair is shown without a server name.
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string row = s->RowText(static_cast<int>(i) + 1);
        EXPECT_EQ(row.substr(0, rows[i].size()), rows[i]);
        EXPECT_EQ(row.find_first_not_of(' ', rows[i].size()), std::string::npos) << row;
    }
    s->SendKeys("x");  // nothing; the menu again
    QuitMenu(*s);
}

TEST(DatabaseMenu, UpperQuitToo) {
    Folder f;
    f.WritePair("robot", {}, {});
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("Q");
    EXPECT_EQ(s->WaitExit(), 0);
}

// Needs a folder without a complete robot pair, since with one the menu opens at once. The blank
// leaves the banner and the "d" chooses the database, sent in one go. A missed screen is recorded
// but does not stop the caller.
std::unique_ptr<PtySession> AtServerQuestion(const Folder& f) {
    auto s = StartCurator(f);
    EXPECT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" d");
    EXPECT_SCREEN(*s, "database for server: ");
    return s;
}

TEST(DatabaseMenu, AsksForTheServerWithoutTheDefaultPair) {
    Folder f;
    f.Write("robot.dat", DatFile({}));  // the index is missing: not a pair
    f.WritePair("www.h.example", DatEntries({A}), NdxEntries({A}));
    auto s = AtServerQuestion(f);
    s->SendKeys("www.h.example\r");
    EXPECT_SCREEN(*s, "Database for server: www.h.example");
    s->SendKeys("n");
    // The number shown includes the header record: one entry makes 2.
    ASSERT_SCREEN(*s, "The database contains only 2 entrys.");
    s->SendKeys(" ");
    EXPECT_SCREEN(*s, "Path:                  /a.html");
    s->SendKeys("q");
    EXPECT_SCREEN(*s, "Database for server: www.h.example");
    QuitMenu(*s);
}

TEST(DatabaseMenu, MissingPairDialog) {
    Folder f;
    auto s = AtServerQuestion(f);
    s->SendKeys("nosuch\r");
    ASSERT_SCREEN(*s, "Would you like to (c)reate, (q)uit or enter a new name (anykey)?");
    std::string screen = s->Dump();
    EXPECT_NE(screen.find("./nosuch.dat"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" are corrupt or missing."), std::string::npos);
    // The dialog's lines are found by how they begin, not by a fixed row, and the colour is then
    // read from their first cell.
    for (int y = 1; y <= 25; ++y) {
        if (s->RowText(y).rfind("CAUTION!", 0) == 0) {
            EXPECT_EQ(s->Cell(1, y).fg, 12);
        }
        if (s->RowText(y).rfind("./nosuch.dat", 0) == 0) {
            EXPECT_EQ(s->Cell(1, y).fg, 15);
        }
    }
    // "c" and then no: the server question again.
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "Really create a new one (y/n)?");
    s->SendKeys("n");
    ASSERT_TRUE(s->WaitForText("Really create a new one (y/n)?", 100));
    // The first server question is still on the screen, so waiting for its text would succeed at
    // once. Only a second occurrence shows that the "n" led back to the question; it is polled for
    // up to 100 rounds.
    for (int i = 0; i < 100 && CountOf(s->Dump(), "database for server:") < 2; ++i) s->Settle(100);
    EXPECT_EQ(CountOf(s->Dump(), "database for server:"), 2) << s->Dump();
    // Another key: asked again; then "c" and "y" create the pair.
    s->SendKeys("other\r");
    ASSERT_SCREEN(*s, "./other.ndx");
    s->SendKeys("z");
    // The "z" leaves the dialog for the server question, where "made" is typed as the new name;
    // "c" and "y" then answer the dialog and its confirmation for that name.
    s->SendKeys("made\rcy");
    ASSERT_SCREEN(*s, "Database for server: made");
    EXPECT_EQ(f.Read("made.dat"), DatFile({}));
    EXPECT_EQ(f.Read("made.ndx"), NdxFile({}));
    // Leaving the dialog with another key must not have created the pair it asked about.
    EXPECT_FALSE(testsupport::Exists(f / "other.dat"));
    QuitMenu(*s);
}

TEST(DatabaseMenu, MissingPairDialogQuits) {
    Folder f;
    auto s = AtServerQuestion(f);
    s->SendKeys("nosuch\r");
    ASSERT_SCREEN(*s, "(anykey)?");
    // The upper-case Q counts as quit here, not as "any key", and no file may be left behind for
    // the name that was typed.
    s->SendKeys("Q");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_FALSE(testsupport::Exists(f / "nosuch.dat"));
}

TEST(DatabaseMenu, CreateANewOneAskedFirst) {
    // Each answer gets its own folder, so the "y" run starts from a full pair whatever the "n" run
    // did. The bytes are taken before curator starts and compared after it has ended; a created
    // pair consists of the two headers alone.
    for (const char* answer : {"n", "y"}) {
        Folder f;
        f.WritePair("robot", DatEntries(Paths(3)), NdxEntries(Paths(3)));
        std::string dat = f.Read("robot.dat"), ndx = f.Read("robot.ndx");
        auto s = StartInDatabaseMenu(f);
        s->SendKeys("c");
        ASSERT_SCREEN(*s, "Are you sure your want to create a new base and delete the old (y/n)?");
        s->SendKeys(answer);
        s->SendKeys("q");
        EXPECT_EQ(s->WaitExit(), 0);
        bool created = answer[0] == 'y';
        EXPECT_EQ(f.Read("robot.dat"), created ? DatFile({}) : dat);
        EXPECT_EQ(f.Read("robot.ndx"), created ? NdxFile({}) : ndx);
    }
}

// A robot run holds its data file's lock: curator leaves the pair alone.
TEST(DatabaseMenu, PairHeldByAnotherProcessIsRefused) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(2)), NdxEntries(Paths(2)));
    std::string dat = f.Read("robot.dat"), ndx = f.Read("robot.ndx");
    // The test plays the other program. An flock lock belongs to the opened file, so curator's own
    // open of the same file conflicts with it. LOCK_NB makes the test fail instead of hanging if
    // the lock cannot be had.
    int fd = open((f / "robot.dat").c_str(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    auto s = StartCurator(f);
    ASSERT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" d");
    ASSERT_SCREEN(*s, "(q)uit or enter a new name (anykey)?");
    EXPECT_SCREEN(*s, "are in use by another program (a robot run or another curator).");
    s->SendKeys("q");
    EXPECT_EQ(s->WaitExit(), 0);
    // The lock is given up only after curator has ended, so it was held for the whole session.
    close(fd);
    EXPECT_EQ(f.Read("robot.dat"), dat);
    EXPECT_EQ(f.Read("robot.ndx"), ndx);
}

TEST(DatabaseMenu, SecondCuratorIsRefusedWhileTheFirstHoldsThePair) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(2)), NdxEntries(Paths(2)));
    auto first = StartInDatabaseMenu(f);
    auto second = StartCurator(f);
    ASSERT_SCREEN(*second, "robot.ndx are in");
    second->SendKeys(" d");
    ASSERT_SCREEN(*second, "(anykey)?");
    EXPECT_SCREEN(*second, "are in use by another program");
    second->SendKeys("x");  // another name: asked at once
    ASSERT_SCREEN(*second, "database for server: ");
    // This waits until the first curator has exited, which releases its lock; naming the pair in
    // the second one before that would be refused again.
    QuitMenu(*first);
    second->SendKeys("robot\r");  // PATH "." + "robot": the same pair, free now
    EXPECT_SCREEN(*second, "Database for server: robot");
    QuitMenu(*second);
}

// ---- Views ----

int PageStart(PtySession& s, int row, const std::string& label) {
    // Gives the entry number behind the label, or -1 if the row does not begin with it. stoi stops
    // at the first character after the digits, so the blanks that pad the row do no harm.
    std::string r = s.RowText(row);
    if (r.rfind(label, 0) != 0) return -1;
    return std::stoi(r.substr(label.size()));
}

// Sends `keys` and waits until the page at `row` starts with entry `n`.
void ExpectPage(PtySession& s, const std::string& keys, const std::string& label, int n) {
    // The blank after the number keeps entry 1 from matching "12". Only when that wait fails is
    // the row read directly and its number compared. In the calls on the session the column comes
    // first, so (1, 3) is the start of row 3.
    s.SendKeys(keys);
    EXPECT_TRUE(s.WaitForTextAt(1, 3, label + std::to_string(n) + " ", 10000) ||
                PageStart(s, 3, label) == n)
        << "after " << keys << "\n"
        << s.Dump();
}

// Twelve entries and the header make the 13 of the heading. An entry takes four rows, number,
// path, position and rule, so a page holds five of them, starting in rows 3, 7, 11, 15 and 19.
TEST(ViewNdx, PagesThroughTwelveEntries) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(12)), NdxEntries(Paths(12)));
    auto s = StartInDatabaseMenu(f);
    ExpectPage(*s, "n", "Index-Entry no.: ", 1);
    ASSERT_TRUE(s->WaitForTextAt(1, 19, "Index-Entry no.: 5", 10000));
    // The position line of the fifth entry is the last text of the page. Once it is there, the
    // rows above it can be read without waiting.
    ASSERT_TRUE(s->WaitForTextAt(1, 21, "is in DAT on position: 5", 10000));
    // The heading has 67 characters; the remaining 13 columns must be blank.
    EXPECT_EQ(RowStart(*s, 1, 80),
              "Entrys: 13; press \"j\" to jump to a specified position, \"q\" to quit." +
                  std::string(80 - 67, ' '));
    EXPECT_EQ(s->RowText(4).substr(0, 31), "Path:                  /p1.html");
    EXPECT_EQ(s->RowText(5).substr(0, 24), "is in DAT on position: 1");
    // The rules: yellow under the heading, light blue after each entry.
    EXPECT_EQ(s->Cell(1, 2).ch, "\u2500");
    EXPECT_EQ(s->Cell(80, 2).fg, 14);
    EXPECT_EQ(s->Cell(40, 6).ch, "\u2500");
    EXPECT_EQ(s->Cell(40, 6).fg, 9);
    EXPECT_EQ(s->Cell(40, 6).bg, 1);
    ExpectPage(*s, " ", "Index-Entry no.: ", 6);
    // The next page would start at 11 and hold two entries. It starts at 8 instead, so that
    // entries 8 to 12 fill it, with 12 in row 19.
    ExpectPage(*s, " ", "Index-Entry no.: ", 8);
    EXPECT_TRUE(s->WaitForTextAt(1, 19, "Index-Entry no.: 12", 10000));
    // The last page again (current 13 - 10 = 3 on "-" proves it).
    s->SendKeys("x");
    ExpectPage(*s, "-", "Index-Entry no.: ", 3);
    // After the page from 3 to 7 the current entry is 8; ten back would be -2, and the view stops
    // at entry 1.
    ExpectPage(*s, "-", "Index-Entry no.: ", 1);
    s->SendKeys("Q");
    EXPECT_SCREEN(*s, "(c)reate a new one");
    QuitMenu(*s);
}

TEST(ViewNdx, TwoEntriesOnlyNotice) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(2)), NdxEntries(Paths(2)));
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("n");
    ASSERT_SCREEN(*s, "The database contains only 3 entrys.");
    s->SendKeys(" ");
    ASSERT_TRUE(s->WaitForTextAt(1, 3, "Index-Entry no.: 1", 10000)) << s->Dump();
    EXPECT_TRUE(s->WaitForTextAt(1, 7, "Index-Entry no.: 2", 10000));
    // Two entries fill rows 3 to 10, so a blank row 11 shows that no third one was drawn.
    EXPECT_EQ(s->RowText(11).find_first_not_of(' '), std::string::npos);
    // The notice comes before every page; a q there does not end the view,
    // the q read at the page does.
    s->SendKeys("x");
    ASSERT_SCREEN(*s, "The database contains only 3 entrys.");
    s->SendKeys("q");
    ASSERT_TRUE(s->WaitForTextAt(1, 3, "Index-Entry no.: 1", 10000)) << s->Dump();
    s->SendKeys("q");
    EXPECT_SCREEN(*s, "(c)reate a new one");
    QuitMenu(*s);
}

// One answer to the jump question, typed while the page with entries 1 to 5 is shown.
struct JumpCase {
    const char* typed;
    // For an invalid answer this is 6, the page that would have come next anyway.
    int page;              // first entry shown afterwards
    bool invalid = false;  // "You have not entered a valid number." and a key
};

class JumpDialog : public ::testing::TestWithParam<JumpCase> {};

TEST_P(JumpDialog, MovesToTheEntry) {
    const JumpCase& c = GetParam();
    Folder f;
    f.WritePair("robot", DatEntries(Paths(12)), NdxEntries(Paths(12)));
    auto s = StartInDatabaseMenu(f);
    ExpectPage(*s, "n", "Index-Entry no.: ", 1);
    s->SendKeys("j");
    // The upper limit is the last entry's number, one less than the count in the heading, because
    // the header is number 0.
    ASSERT_SCREEN(*s, "Please give the number of the entry to jump to (0..12): ");
    s->SendKeys(std::string(c.typed) + "\r");
    if (c.invalid) {
        ASSERT_SCREEN(*s, "You have not entered a valid number.");
        s->SendKeys(" ");
    }
    // The second form accepts a row where no blank follows the number. It would also take 12 for
    // 1, which is why the number is compared exactly below.
    ASSERT_TRUE(s->WaitForTextAt(1, 3, "Index-Entry no.: " + std::to_string(c.page) + " ", 10000) ||
                s->WaitForTextAt(1, 3, "Index-Entry no.: " + std::to_string(c.page), 10000))
        << s->Dump();
    EXPECT_EQ(PageStart(*s, 3, "Index-Entry no.: "), c.page);
    s->SendKeys("q");
    QuitMenu(*s);
}

// Numbers out of range are moved to the nearest page: 0 and -3 give 1, and 99 gives 8, the start
// of the last full page of five. A leading blank or plus sign is accepted, a trailing blank is
// not. 2147483647 still fits a 32-bit integer and is limited like 99, while 2147483648 does not
// fit and counts as invalid.
INSTANTIATE_TEST_SUITE_P(Cases, JumpDialog,
                         ::testing::Values(JumpCase{"0", 1}, JumpCase{"-3", 1}, JumpCase{"99", 8},
                                           JumpCase{" 7", 7}, JumpCase{"+4", 4},
                                           JumpCase{"abc", 6, true}, JumpCase{"7 ", 6, true},
                                           JumpCase{"", 6, true}, JumpCase{"99999999999", 6, true},
                                           JumpCase{"2147483648", 6, true},
                                           JumpCase{"2147483647", 8}));

TEST(ViewDatabase, MismatchesAndBadPointers) {
    Folder f;
    // Index entry 1 is right. Entry 2 names /x.html but points to the record of /b.html, entry 3
    // points past the four records, and entry 4 points to 0, the place of the header.
    f.WritePair("robot", DatEntries({A, B, C, X}), {Ndx(A, 1), Ndx(X, 2), Ndx(C, 99), Ndx(X, 0)});
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("v");
    ASSERT_SCREEN(*s, "(j)ump, (d)elete entry, delete (b)ad entrys, (k)ill empty entrys, (q)uit.");
    EXPECT_EQ(RowStart(*s, 1, 10), "Entrys: 5 ");
    // Count 5, page of 3 from entry 1: entries 1 to 3.
    ASSERT_TRUE(s->WaitForTextAt(1, 4, "Entry no.             : 1", 10000)) << s->Dump();
    ASSERT_TRUE(s->WaitForTextAt(1, 23, "Dated", 10000)) << s->Dump();  // the page's last line
    EXPECT_EQ(RowStart(*s, 5, 31), "Entry in NDX          : /a.html");
    EXPECT_EQ(RowStart(*s, 6, 31), "points to Entry in DAT: /a.html");
    EXPECT_EQ(RowStart(*s, 7, 30), "from server           : srv   ");
    // The date reads day.month.year. Dat sets the year and nothing else of it, which leaves the
    // zeros.
    EXPECT_EQ(RowStart(*s, 8, 40), "Dated                 : 0.0.1996 ; 0:0:0");
    EXPECT_EQ(RowStart(*s, 10, 25), "Entry no.             : 2");
    EXPECT_EQ(RowStart(*s, 12, 31), "points to Entry in DAT: /b.html");
    // Entry 2 gets an extra line between the two paths and the server because they differ. Its
    // text starts after 23 blanks, so column 24 is the cell whose colours are checked.
    EXPECT_EQ(RowStart(*s, 13, 58), std::string(23, ' ') + "caution! NDX and DAT are not equal!");
    EXPECT_EQ(s->Cell(24, 13).fg, 12);
    EXPECT_EQ(s->Cell(24, 13).bg, 1);
    EXPECT_EQ(RowStart(*s, 17, 15), "database error.");
    // Next page: entries 3 and 4 are the last; the page starts at 2 (its
    // eight-line entries scroll the heading away).
    s->SendKeys(" ");
    ASSERT_SCREEN(*s, "database error: entry: 0");
    EXPECT_SCREEN(*s, "Entry no.             : 2");
    s->SendKeys("q");
    QuitMenu(*s);
    // Looking at broken pointers must not repair them: the index still holds the 99 and the 0.
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile({Ndx(A, 1), Ndx(X, 2), Ndx(C, 99), Ndx(X, 0)}));
}

TEST(ViewDatabase, StepBackFromEntryTen) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(12)), NdxEntries(Paths(12)));
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("vj");
    ASSERT_SCREEN(*s, "Please give the number of the entry to jump to (0..12): ");
    s->SendKeys("10\r");
    ASSERT_TRUE(s->WaitForTextAt(1, 4, "Entry no.             : 10", 10000)) << s->Dump();
    // From a page that starts at 10, "-" leads to the page that starts at 5. The blank after the 5
    // in the awaited text makes sure that the number ends there.
    s->SendKeys("-");
    ASSERT_TRUE(s->WaitForTextAt(1, 4, "Entry no.             : 5 ", 10000)) << s->Dump();
    s->SendKeys("q");
    QuitMenu(*s);
}

// A pair before and after one delete. The view is the menu key that opens it, "v" for both files
// or "d" for the data file, and typed is the answer to the question for the number.
struct DeleteCase {
    const char* name;
    char view;
    std::string typed;
    std::vector<DataRecord> datBefore;
    std::vector<IndexRecord> ndxBefore;
    std::vector<DataRecord> datAfter;
    std::vector<IndexRecord> ndxAfter;
};

class DeleteDialog : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteDialog, RemovesTheChosenEntry) {
    const DeleteCase& c = GetParam();
    Folder f;
    f.WritePair("robot", c.datBefore, c.ndxBefore);
    auto s = StartInDatabaseMenu(f);
    s->SendKeys(std::string(1, c.view));
    ASSERT_SCREEN(*s, "(q)uit.");
    s->SendKeys("d");
    ASSERT_SCREEN(*s, "Please give the number of the entry to delete (0..");
    s->SendKeys(c.typed + "\r");
    // A case counts as refused when neither file is expected to shrink; it then has the
    // invalid-number notice to pass before the view returns. A new case that is accepted must
    // therefore lose an entry in at least one file.
    bool refused =
        c.datAfter.size() == c.datBefore.size() && c.ndxAfter.size() == c.ndxBefore.size();
    if (refused) {
        ASSERT_SCREEN(*s, "You have not entered a valid number.");
        s->SendKeys(" ");
    }
    ASSERT_SCREEN(*s, "(q)uit.");
    s->SendKeys("q");
    QuitMenu(*s);
    EXPECT_EQ(f.Read("robot.dat"), DatFile(c.datAfter));
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile(c.ndxAfter));
}

const auto P5 = Paths(5);
// The valid numbers are 1 to 5 for five entries; 0, 6, -1 and a letter leave both files as they
// were. In DatUnaligned record 3 (C) moves into the freed place 2, so the pointer of C's index
// entry changes from 3 to 2. B's index entry was the last one, so nothing has to move in the
// index.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteDialog,
    ::testing::Values(
        // Aligned: the last entry of both files takes the freed place.
        DeleteCase{"PairAligned",
                   'v',
                   "2",
                   DatEntries(P5),
                   NdxEntries(P5),
                   DatEntries({P5[0], P5[4], P5[2], P5[3]}),
                   {Ndx(P5[0], 1), Ndx(P5[4], 2), Ndx(P5[2], 3), Ndx(P5[3], 4)}},
        DeleteCase{"PairLast", 'v', "5", DatEntries(P5), NdxEntries(P5),
                   DatEntries({P5[0], P5[1], P5[2], P5[3]}),
                   NdxEntries({P5[0], P5[1], P5[2], P5[3]})},
        DeleteCase{"DatAligned",
                   'd',
                   "2",
                   DatEntries(P5),
                   NdxEntries(P5),
                   DatEntries({P5[0], P5[4], P5[2], P5[3]}),
                   {Ndx(P5[0], 1), Ndx(P5[4], 2), Ndx(P5[2], 3), Ndx(P5[3], 4)}},
        // Unaligned: data entry 2 (B) is owned by index entry 3; index
        // entry 2 owns C. Only B and its index entry go.
        DeleteCase{"DatUnaligned",
                   'd',
                   "2",
                   DatEntries({A, B, C}),
                   {Ndx(A, 1), Ndx(C, 3), Ndx(B, 2)},
                   DatEntries({A, C}),
                   {Ndx(A, 1), Ndx(C, 2)}},
        // The owner found by path: its pointer reaches no record of B.
        DeleteCase{"DatOwnerByPath",
                   'd',
                   "2",
                   DatEntries({A, B, C}),
                   {Ndx(A, 1), Ndx(C, 3), Ndx(B, 77)},
                   DatEntries({A, C}),
                   {Ndx(A, 1), Ndx(C, 2)}},
        DeleteCase{"Letters", 'v', "x", DatEntries(P5), NdxEntries(P5), DatEntries(P5),
                   NdxEntries(P5)},
        DeleteCase{"Zero", 'v', "0", DatEntries(P5), NdxEntries(P5), DatEntries(P5),
                   NdxEntries(P5)},
        DeleteCase{"PastTheEnd", 'd', "6", DatEntries(P5), NdxEntries(P5), DatEntries(P5),
                   NdxEntries(P5)},
        DeleteCase{"Negative", 'd', "-1", DatEntries(P5), NdxEntries(P5), DatEntries(P5),
                   NdxEntries(P5)}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ViewDat, ShowsTheDataFile) {
    Folder f;
    // Each part of the date has a value of its own, so two parts shown in the wrong order would be
    // noticed. The expected line also fixes that single digits are not padded with zeros.
    DataRecord r = Dat(A, "h.example");
    r.year = 1997;
    r.month = 2;
    r.day = 3;
    r.hour = 4;
    r.minute = 5;
    r.second = 6;
    f.WritePair("robot", {r}, NdxEntries({A}));
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("d");
    ASSERT_SCREEN(*s, "Dated      : 3.2.1997 ; 4:5:6");
    EXPECT_EQ(RowStart(*s, 1, 80),
              "Entrys: 2; (j)ump, (d)elete an entry, (k)ill all empty entrys, (q)uit." +
                  std::string(10, ' '));
    EXPECT_EQ(RowStart(*s, 3, 16), "DAT-Entry no.: 1");
    EXPECT_EQ(RowStart(*s, 4, 13), "File: /a.html");
    EXPECT_EQ(RowStart(*s, 5, 22), "from server: h.example");
    s->SendKeys("q");
    QuitMenu(*s);
}

// ---- Repairs from the menu and the views ----

TEST(Repairs, KillFromTheDataViewAfterTheQuestion) {
    Folder f;
    auto P = Paths(5);
    // Records 4 and 5 have an empty path but still have index entries. The kill must take those
    // along, and the count falls from 6 to 4: three entries and the header.
    f.WritePair("robot", {Dat(P[0]), Dat(P[1]), Dat(P[2]), Dat(""), Dat("")}, NdxEntries(P));
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("d");
    ASSERT_SCREEN(*s, "Entrys: 6;");
    s->SendKeys("k");
    ASSERT_SCREEN(*s, "Are your sure to kill all empty entrys (y/n)?");
    s->SendKeys("y");
    ASSERT_SCREEN(*s, "Entrys: 4;");
    s->SendKeys("q");
    QuitMenu(*s);
    EXPECT_EQ(f.Read("robot.dat"), DatFile(DatEntries({P[0], P[1], P[2]})));
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile(NdxEntries({P[0], P[1], P[2]})));
}

TEST(Repairs, KillQuestionAnsweredNoKeepsEverything) {
    Folder f;
    f.WritePair("robot", {Dat(A), Dat("")}, NdxEntries({A, B}));
    std::string dat = f.Read("robot.dat");
    auto s = StartInDatabaseMenu(f);
    // The kill can be started from the pair view too, and it asks the same question there as in
    // the data view.
    s->SendKeys("vk");
    ASSERT_SCREEN(*s, "Are your sure to kill all empty entrys (y/n)?");
    s->SendKeys("n");
    ASSERT_SCREEN(*s, "(q)uit.");
    s->SendKeys("q");
    QuitMenu(*s);
    EXPECT_EQ(f.Read("robot.dat"), dat);
}

TEST(Repairs, BadEntriesFromTheMenu) {
    Folder f;
    // Entry 2 points past the end (redirected), entry 3 is a blank slot
    // (removed), entry 4 names another path than its record (removed with it).
    f.WritePair("robot", DatEntries({A, B, C, "/d.html"}),
                {Ndx(A, 1), Ndx(B, 99), Ndx("", 0), Ndx(X, 3), Ndx("/d.html", 4)});
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("b");
    ASSERT_SCREEN(*s, "new position is: 2");
    EXPECT_SCREEN(*s, "NDX entry /b.html");
    EXPECT_SCREEN(*s, "points to DAT entry 99, which cannot be correct.");
    EXPECT_SCREEN(*s, "I am correcting this now...");
    // The repair stops at a correction until a key comes. This one lets it go on to the blank
    // slot, the next one ends that stop.
    s->SendKeys(" ");
    ASSERT_SCREEN(*s, "This entry is not in the DAT. So I will kill this entry.");
    EXPECT_SCREEN(*s, "points to DAT entry 0, which cannot be correct.");
    s->SendKeys(" ");
    // No third key is needed: the entry whose path differs from its record is deleted without a
    // stop.
    ASSERT_SCREEN(*s, "(c)reate a new one");
    QuitMenu(*s);
    // Index: A, B->2, then /d.html moved into 3 and C's record gone:
    // the record /d.html moved into position 3 and its entry followed.
    EXPECT_EQ(f.Read("robot.dat"), DatFile(DatEntries({A, B, "/d.html"})));
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile({Ndx(A, 1), Ndx(B, 2), Ndx("/d.html", 3)}));
}

TEST(Repairs, BadEntriesFromThePairView) {
    Folder f;
    // Index entry 2 names /x.html while record 2 is /b.html, so both go. C is last in both files
    // and moves from 3 to 2, and its pointer becomes 2. The upper-case "Y" counts as yes.
    f.WritePair("robot", DatEntries({A, B, C}), {Ndx(A, 1), Ndx(X, 2), Ndx(C, 3)});
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("vb");
    ASSERT_SCREEN(*s, "Are your sure to kill all bad entrys (y/n)?");
    s->SendKeys("Y");
    ASSERT_SCREEN(*s, "Entrys: 3");
    s->SendKeys("q");
    QuitMenu(*s);
    EXPECT_EQ(f.Read("robot.dat"), DatFile(DatEntries({A, C})));
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile(NdxEntries({A, C})));
}

// A key typed during a repair that a view started belongs to the repair: a
// q stops the kill pass, a Q does not, a q answers a correction; none of
// them leaves the view. The view comes back from its first page with the
// new count, and only its own q leads back to the database menu.
struct KeyInRepairCase {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char* name;
    std::string keys;  // from the database menu on
    std::vector<DataRecord> dat;
    std::vector<IndexRecord> ndx;
    // Must be a text that the view cannot show before the repair, since it is what tells the test
    // that the repair is over.
    std::string viewShows;  // after the repair
    std::vector<DataRecord> datAfter;
    std::vector<IndexRecord> ndxAfter;
};

// gtest finds this by the type's namespace, so it has to stay in the same one; the name is then
// printed instead of the raw bytes of the case.
void PrintTo(const KeyInRepairCase& c, std::ostream* os) { *os << c.name; }

class KeyInRepair : public ::testing::TestWithParam<KeyInRepairCase> {};

TEST_P(KeyInRepair, StaysWithTheRepairAndTheViewGoesOn) {
    const KeyInRepairCase& c = GetParam();
    Folder f;
    f.WritePair("robot", c.dat, c.ndx);
    auto s = StartInDatabaseMenu(f);
    s->SendKeys(c.keys);
    // The final q may be sent only after this. Sent earlier, it could be read by the repair and
    // not by the view.
    ASSERT_SCREEN(*s, c.viewShows);
    EXPECT_SCREEN(*s, "(q)uit.");
    s->SendKeys("q");
    ASSERT_SCREEN(*s, "(c)reate a new one");
    QuitMenu(*s);
    EXPECT_EQ(f.Read("robot.dat"), DatFile(c.datAfter));
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile(c.ndxAfter));
}

// With the upper-case Q the pass runs through: empty record 1 gives way to B, and empty record 3
// is by then the last one and simply goes, which leaves B and A, a count of 3. In the correction
// case /b.html shows as the target only once the pointer 99 has become 2.
INSTANTIATE_TEST_SUITE_P(Cases, KeyInRepair,
                         ::testing::Values(
                             // The q is waiting when the pass starts: it stops after entry 1,
                             // whose place the last entry has taken; the second empty entry stays.
                             KeyInRepairCase{"LowerQStopsTheKillPassOnly",
                                             "dkyq",
                                             {Dat(""), Dat(A), Dat(""), Dat(B)},
                                             NdxEntries({X, A, C, B}),
                                             "Entrys: 4; (j)ump",
                                             {Dat(B), Dat(A), Dat("")},
                                             {Ndx(B, 1), Ndx(A, 2), Ndx(C, 3)}},
                             KeyInRepairCase{"UpperQNeitherStopsThePassNorLeavesTheView",
                                             "dkyQ",
                                             {Dat(""), Dat(A), Dat(""), Dat(B)},
                                             NdxEntries({X, A, C, B}),
                                             "Entrys: 3; (j)ump",
                                             DatEntries({B, A}),
                                             NdxEntries({B, A})},
                             KeyInRepairCase{"QAnsweringACorrectionStaysInTheView",
                                             "vbYq",
                                             DatEntries({A, B, C}),
                                             {Ndx(A, 1), Ndx(B, 99), Ndx(C, 3)},
                                             "points to Entry in DAT: /b.html",
                                             DatEntries({A, B, C}),
                                             NdxEntries({A, B, C})}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The lines a pass shows only for a moment, from a plain transcript. The
// keyboard input ends after the pass, which ends the program with 1.
struct TranscriptCase {
    const char* name;
    // Typed from the database menu on; the test itself puts the keys in front that lead there.
    std::string keys;
    std::vector<DataRecord> dat;
    std::vector<IndexRecord> ndx;
    // Not the whole output: other lines may stand between these.
    std::vector<std::string> lines;  // in this order
    std::vector<DataRecord> datAfter;
    std::vector<IndexRecord> ndxAfter;
};

class PassTranscript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(PassTranscript, ShowsItsLines) {
    const TranscriptCase& c = GetParam();
    Folder f;
    f.WritePair("robot", c.dat, c.ndx);
    // The blank passes the banner and the "d" opens the database menu. When the keys run out, the
    // next read ends the program, hence the exit code 1.
    Transcript t = RunPlain(f, {}, " d" + c.keys);
    EXPECT_EQ(t.exitCode, 1);
    size_t at = 0;
    for (const std::string& line : c.lines) {
        // The newlines on both sides make this match whole lines, so "parsing no. :1" is not found
        // in "parsing no. :12".
        size_t found = t.text.find("\n" + line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing: " << line << "\n" << t.text.substr(at);
        // Going on from the line's first character rules out finding the same line twice, which
        // matters where a number is parsed again. The newline that ends this line stays ahead, as
        // the next line may need it as its start.
        at = found + 1;
    }
    // Shows that the exit code 1 came from the end of the input and not from another failure.
    EXPECT_NE(t.text.find("no more keyboard input"), std::string::npos);
    EXPECT_EQ(f.Read("robot.dat"), DatFile(c.datAfter));
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile(c.ndxAfter));
}

// A number appears twice where a kill moved the last entry into the place just parsed, which has
// to be looked at again. In KillEmpty the empty record 5 moves to 4 and is killed there. In
// Ownerless /ghost leaves the index and C's entry moves to 2; then record 2 (/x.html) leaves the
// data file, record 4 (C) takes its place, and C's pointer changes from 4 to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassTranscript,
    ::testing::Values(
        TranscriptCase{
            "KillEmpty",
            "dky",
            {Dat(A), Dat(B), Dat(C), Dat(""), Dat("")},
            NdxEntries({A, B, C, X, X}),
            {"Are your sure to kill all empty entrys (y/n)?", "Killing empty entrys... (q = quit)",
             "parsing no. :1", "parsing no. :4", "killing empty entry no. :4", "size of file: 4",
             "parsing no. :4", "killing empty entry no. :4", "size of file: 3",
             "Entrys: 4; (j)ump, "
             "(d)elete an entry, (k)ill all empty entrys, (q)uit."},
            DatEntries({A, B, C}),
            NdxEntries({A, B, C})},
        TranscriptCase{"NoEmptyEntries",
                       "dky",
                       DatEntries({A, B}),
                       NdxEntries({A, B}),
                       {"Killing empty entrys... (q = quit)", "parsing no. :1", "parsing no. :2",
                        "Entrys: 3; (j)ump, (d)elete an entry, (k)ill all empty entrys, (q)uit."},
                       DatEntries({A, B}),
                       NdxEntries({A, B})},
        TranscriptCase{
            "BadEntries",
            "b  ",
            DatEntries({A, B, C, "/d.html"}),
            {Ndx(A, 1), Ndx(B, 99), Ndx("", 0), Ndx(X, 3), Ndx("/d.html", 4)},
            {"parsing no. :1", "parsing no. :2", "NDX entry /b.html",
             "points to DAT entry 99, which cannot be correct.", "I am correcting this now...",
             "new position is: 2", "parsing no. :3", "NDX entry",
             "points to DAT entry 0, which cannot be correct.", "I am correcting this now...",
             "This entry is not in the DAT. So I will kill this entry.", "parsing no. :3",
             "parsing no. :4", "deleting entry: 4", "ndx: /x.html", "dat: /c.html",
             "database size: 4"},
            DatEntries({A, B, "/d.html"}),
            {Ndx(A, 1), Ndx(B, 2), Ndx("/d.html", 3)}},
        TranscriptCase{
            "Ownerless",
            "o",
            DatEntries({A, X, B, C}),
            {Ndx(A, 1), Ndx("/ghost", 2), Ndx(B, 3), Ndx(C, 4)},
            {"parsing NDX nr.:1 q=quit", "parsing NDX nr.:2 q=quit",
             "the NDX-Entry 2: /ghostis ownerless.", "I kill it now.", "parsing NDX nr.:2 q=quit",
             "parsing NDX nr.:3 q=quit", "parsing DAT nr.:1 q=quit", "parsing DAT nr.:2 q=quit",
             "the DAT-Entry 2: /x.htmlis ownerless.", "I kill it now.", "parsing DAT nr.:2 q=quit",
             "parsing DAT nr.:3 q=quit"},
            DatEntries({A, C, B}),
            {Ndx(A, 1), Ndx(C, 2), Ndx(B, 3)}},
        // The record moved into the freed place has no index entry: the
        // data view's delete says so and changes no index entry.
        TranscriptCase{"MoveWithoutIndexEntry",
                       "dd2\r",
                       DatEntries({A, B, C}),
                       {Ndx(A, 1), Ndx(B, 2)},
                       {"newpos : 0", "database error: entry: 0", "database error: entry: 0"},
                       DatEntries({A, C}),
                       {Ndx(A, 1)}}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace curatortest
