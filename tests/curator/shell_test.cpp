// The curator's start-up, command line, banner and menus, through the
// real program under a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

using testsupport::PtySession;

// Used whole wherever the help text is expected, at row 1 or pushed down to row 3, and by index in
// the too-few-arguments test, which takes element 5 as its example line. A line put in before that
// one changes what that test compares.
const std::vector<std::string> kHelpLines = {
    "Curator version 0.82 Alpha.",
    "You can directly create a site with its database files with the ",
    "parameter -c.",
    "format: -c <nickname> <LocalPath> <server/path> <RecDepth>",
    "example:",
    "curator -c homepage d:\\buffer\\www www.quillmoor.org/homepages/index.html 3",
};

// The row that starts with `text`, or 0.
int RowStarting(PtySession& s, const std::string& text) {
    // Rows count from 1, so 0 is free to mean "not found"; callers test for greater than 0. The
    // bound assumes the 25-row screen, so a larger terminal would have rows that are not searched.
    for (int y = 1; y <= 25; ++y)
        if (s.RowText(y).rfind(text, 0) == 0) return y;
    return 0;
}

// Expects lines[i] at row firstRow + i with nothing else on that row. It waits for the lowest line
// that has text and then compares everything at once, so a half-drawn page is not compared too
// early. An empty string is an expectation too: that row must be blank.
void ExpectRows(PtySession& s, int firstRow, const std::vector<std::string>& lines) {
    // The last line with text is drawn last.
    for (size_t i = lines.size(); i-- > 0;) {
        // A blank row looks the same before and after drawing, so it can't signal that the page is
        // complete. The banner's list ends in an empty string at index 18, so the wait there is
        // for index 17, at row 18.
        if (lines[i].empty()) continue;
        // A non-fatal check: after a timeout the comparison below still runs and shows which rows
        // differ.
        EXPECT_TRUE(s.WaitForTextAt(1, firstRow + static_cast<int>(i), lines[i], 10000))
            << s.Dump();
        break;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string row = s.RowText(firstRow + static_cast<int>(i));
        EXPECT_EQ(row.substr(0, lines[i].size()), lines[i]) << "row " << firstRow + i << "\n"
                                                            << s.Dump();
        // The search starts just behind the expected text. For an empty line that is position 0,
        // so the whole row has to be blank; a row shorter than the start position finds nothing
        // and passes.
        EXPECT_EQ(row.find_first_not_of(' ', lines[i].size()), std::string::npos)
            << "row " << firstRow + i << " goes on: " << row;
    }
}

class HelpText : public ::testing::TestWithParam<const char*> {};

TEST_P(HelpText, IsPrintedAndTheProgramEnds) {
    Folder f;
    auto s = StartCurator(f, {GetParam()});
    EXPECT_EQ(s->WaitExit(), 0);
    ExpectRows(*s, 1, kHelpLines);
    // The help text has six lines, so row 7 is the first one that must stay empty. ExpectRows
    // looks no further than its own list.
    EXPECT_EQ(s->RowText(7).find_first_not_of(' '), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, HelpText, ::testing::Values("-?", "?", "help"));

// The lower-case spellings are special, these are not: the program ignores them and shows the
// banner, which waits for a key before the menu comes.
TEST(StartUp, UpperCaseArgumentsStartInteractiveUse) {
    for (const char* arg : {"HELP", "-C", "x"}) {
        Folder f;
        auto s = StartCurator(f, {arg});
        EXPECT_SCREEN(*s, "Utility for the Trawler database.");
        s->SendKeys(" ");
        EXPECT_SCREEN(*s, "What would you like to do?");
        s->SendKeys("q");
        EXPECT_EQ(s->WaitExit(), 0) << arg;
    }
}

// The question about the site file comes before the arguments are acted on. "help" serves as a
// probe: had the program gone on after "n", its text would be on the screen.
TEST(StartUp, MissingSiteFileRefusedEndsBeforeTheHelpText) {
    Folder f;
    std::remove((f / common::kSiteFileName).c_str());
    auto s = StartCurator(f, {"help"});
    ASSERT_SCREEN(*s, "Create a new one (y/n)?");
    ExpectRows(*s, 1, {"Site configuration file does not exist.", "Create a new one (y/n)?"});
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_FALSE(testsupport::Exists(f / common::kSiteFileName));
    EXPECT_EQ(RowStarting(*s, "Curator version"), 0);
}

TEST(StartUp, MissingSiteFileCreatedOnY) {
    Folder f;
    std::remove((f / common::kSiteFileName).c_str());
    auto s = StartCurator(f, {"help"});
    ASSERT_SCREEN(*s, "Create a new one (y/n)?");
    s->SendKeys("Y");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_TRUE(testsupport::Exists(f / common::kSiteFileName));
    EXPECT_EQ(f.Read(common::kSiteFileName), "");
    // The question and the line above it keep rows 1 and 2, so the help text begins at row 3.
    ExpectRows(*s, 3, kHelpLines);
}

TEST(StartUp, SiteFileFoundWithoutRegardToLetterCase) {
    Folder f;
    // The usual name is removed first, so the site shown at the end can come from nowhere but the
    // upper-case file.
    std::remove((f / common::kSiteFileName).c_str());
    f.Write("TRAWLER.SITE.DAT", SiteFile({Site("one", "h.example")}));
    auto s = StartCurator(f);
    ASSERT_SCREEN(*s, "Utility for the Trawler database.");
    // Three keys in one go: the blank leaves the banner, "s" opens the site menu and "v" the
    // browser, which starts at the first record.
    s->SendKeys(" sv");
    EXPECT_SCREEN(*s, "nickname       : one");
}

TEST(StartUp, MissingSettingsFileIsTheRuntimeErrorReport) {
    Folder f;
    std::remove((f / "Trawler.cfg").c_str());
    auto s = StartCurator(f);
    EXPECT_EQ(s->WaitExit(), 2);
    EXPECT_NE(s->Dump().find("Runtime error 2"), std::string::npos) << s->Dump();
}

TEST(Banner, LinesAndColours) {
    Folder f;
    auto s = StartCurator(f);
    // This text is in the banner's last line, so the rows above it should be drawn by then.
    ASSERT_SCREEN(*s, "robot.ndx are in");
    ExpectRows(*s, 1,
               {"Curator Version: 0.82 Alpha", "Utility for the Trawler database.", "", "CAUTION!",
                "This version contain bugs and is only for internal use or ",
                "for authorized testers.", "Do not report any bug to me, use at your own risk.", "",
                "Hints: ", "do not use the functions ", "  - delete all entries from one server",
                "  - delete bad entries", "  - delete empty entries", "whithout a backup!!!", "",
                "Please make SURE that you have a backup of your *.dat", "and *.ndx files! ",
                "Finally, make sure your robot.dat and robot.ndx are in \\dev\\out .", ""});
    struct Expect {
        int row;
        int fg;
    };
    // Column 1 stands for its whole row. The cells have to be read before the key below, which
    // replaces the banner with the menu.
    for (Expect e : {Expect{1, 15}, Expect{4, 12}, Expect{5, 15}, Expect{16, 14}, Expect{17, 14},
                     Expect{18, 14}}) {
        auto cell = s->Cell(1, e.row);
        EXPECT_EQ(cell.fg, e.fg) << "row " << e.row;
        EXPECT_EQ(cell.bg, 1) << "row " << e.row;
    }
    s->SendKeys("x");
    ASSERT_SCREEN(*s, "What would you like to do?");
    s->SendKeys("q");
    EXPECT_EQ(s->WaitExit(), 0);
}

const std::vector<std::string> kMainMenu = {"(D)atabase utilities", "(S)ite configuration",
                                            "(q)uit", "", "What would you like to do?"};
const std::vector<std::string> kSiteMenu = {"(c)reate new file", "(a)dd",
                                            "(v)iew, delete and change", "(q)uit", ""};

// Brings a fresh program to the main menu. The checks are the EXPECT kind because gtest's fatal
// ones return without a value and fit void functions alone. Callers declare the Folder before the
// session, so the session is destroyed first.
std::unique_ptr<PtySession> AtMainMenu(const Folder& f) {
    auto s = StartCurator(f);
    EXPECT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" ");
    EXPECT_SCREEN(*s, "What would you like to do?");
    return s;
}

TEST(MainMenu, ScreenIsWhiteOnBlue) {
    Folder f;
    auto s = AtMainMenu(f);
    ExpectRows(*s, 1, kMainMenu);
    EXPECT_EQ(s->Cell(1, 1).fg, 15);
    EXPECT_EQ(s->Cell(1, 1).bg, 1);
    EXPECT_EQ(s->Cell(80, 20).bg, 1);  // cleared in blue
}

struct MenuKey {
    const char* keys;
    const char* shows;  // text of the screen the keys lead to
};

class MainMenuKey : public ::testing::TestWithParam<MenuKey> {};

// The keys go out in one string, and the test ends with the program still at the screen reached,
// without quitting it.
TEST_P(MainMenuKey, LeadsToItsScreen) {
    Folder f;
    auto s = AtMainMenu(f);
    s->SendKeys(GetParam().keys);
    EXPECT_SCREEN(*s, GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuKey,
                         ::testing::Values(MenuKey{"s", "(v)iew, delete and change"},
                                           MenuKey{"S", "(v)iew, delete and change"},
                                           MenuKey{"d", "database for server: "},
                                           MenuKey{"D", "database for server: "},
                                           // Other keys show the menu again: the
                                           // next "s" is still the menu's.
                                           MenuKey{"x1 s", "(v)iew, delete and change"}));

TEST(MainMenu, QuitInEitherCase) {
    for (const char* key : {"q", "Q"}) {
        Folder f;
        auto s = AtMainMenu(f);
        s->SendKeys(key);
        EXPECT_EQ(s->WaitExit(), 0);
        EXPECT_TRUE(s->TerminalRestored());
    }
}

std::unique_ptr<PtySession> AtSiteMenu(const Folder& f) {
    auto s = AtMainMenu(f);
    s->SendKeys("s");
    EXPECT_SCREEN(*s, "(v)iew, delete and change");
    return s;
}

// "q" here leads back to the main menu, not out of the program; a second "q" ends it.
TEST(SiteMenu, ScreenAndQuitInEitherCase) {
    for (const char* key : {"q", "Q"}) {
        Folder f;
        auto s = AtSiteMenu(f);
        ExpectRows(*s, 1, kSiteMenu);
        s->SendKeys(key);
        ASSERT_SCREEN(*s, "What would you like to do?");
        s->SendKeys("q");
        EXPECT_EQ(s->WaitExit(), 0);
    }
}

TEST(SiteMenu, CreateNewFileAskedFirst) {
    struct Case {
        const char* answer;
        bool emptied;
    };
    // "x" stands for any answer that is neither yes nor no: it counts as a refusal, and the file
    // must keep its bytes.
    for (Case c : {Case{"n", false}, Case{"x", false}, Case{"y", true}, Case{"Y", true}}) {
        Folder f;
        std::string sites = SiteFile({Site("one", "h1.example"), Site("two", "h2.example")});
        f.Write(common::kSiteFileName, sites);
        auto s = AtSiteMenu(f);
        s->SendKeys("c");
        ASSERT_SCREEN(*s, "do you really want to create a new site-config (y/n)?");
        s->SendKeys(c.answer);
        ASSERT_SCREEN(*s, "(v)iew, delete and change");
        // The browser on an empty file returns at once: the menu is there
        // again and "q" still belongs to it.
        s->SendKeys(c.emptied ? "vqq" : "vqqq");
        EXPECT_EQ(s->WaitExit(), 0);
        EXPECT_EQ(f.Read(common::kSiteFileName), c.emptied ? "" : sites) << c.answer;
    }
}

TEST(SiteMenu, OtherKeysShowTheMenuAgain) {
    Folder f;
    auto s = AtSiteMenu(f);
    // "x", "z" and "7" redraw the menu; the two "q" then leave the site menu and the main menu.
    s->SendKeys("xz7vqq");  // "v" on no sites returns at once
    EXPECT_EQ(s->WaitExit(), 0);
}

// The site record of "-c", built field by field at its offsets.
std::string ExpectedSiteRecord(const std::string& nickname, int32_t depth,
                               const std::string& server, const std::string& remPath,
                               const std::string& localPath) {
    // Starts as all zeros, so whatever is not set below, including the unused end of each text, is
    // expected to be zero.
    std::string r(2409, '\0');
    // A text is one length byte followed by its characters. Nothing is cut here, so pass texts
    // already cut to their field: the nickname has 20 characters after its length byte, bytes 0 to
    // 20, and the depth follows at 21. Likewise the server's 50 reach from 25 to 75, and the
    // path's 100 from 76 to 176.
    auto text = [&](size_t at, const std::string& t) {
        r[at] = static_cast<char>(t.size());
        r.replace(at + 1, t.size(), t);
    };
    // Lowest byte first. The cast to unsigned makes the shifts well defined for negative depths:
    // -4 becomes FC FF FF FF.
    auto int32 = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    text(0, nickname);
    int32(21, depth);
    text(25, server);
    text(76, remPath);
    text(177, localPath);
    // From here on come values the command line does not supply. The ScreenLines test shows the
    // same defaults as text: 200 links, 100 pictures and both database switches TRUE.
    int32(278, 200);
    int32(282, 100);
    r[286] = 1;
    r[287] = 1;
    text(288, "0");
    return r;
}

struct CreateCase {
    const char* name;
    std::vector<std::string> args;
    std::string site;  // the record expected
    // Kept apart from the record because the files are named after the server as cut, not as
    // typed: 60 characters given make a name of 50.
    std::string base;  // name of the database pair without extension
};

class CommandLineCreation : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CommandLineCreation, WritesTheSiteAndAnEmptyPair) {
    const CreateCase& c = GetParam();
    Folder f;
    Site("old", "h.example");
    std::string before = SiteFile({Site("old", "h.example")});
    f.Write(common::kSiteFileName, before);
    // An existing pair of that name without entries (here: stale headers)
    // is replaced by a fresh one; a pair with entries is kept (see
    // create_test.cpp).
    f.Write(c.base + ".dat", std::string(1048, 'x'));
    f.Write(c.base + ".ndx", std::string(260, 'y'));
    auto s = StartCurator(f, c.args);
    EXPECT_EQ(s->WaitExit(), 0);
    // The new record is appended; the site already in the file keeps its bytes and its place.
    EXPECT_EQ(f.Read(common::kSiteFileName), before + c.site);
    std::string dat = f.Read(c.base + ".dat");
    std::string ndx = f.Read(c.base + ".ndx");
    std::string datHeader(1048, '\0');
    // The fresh header begins with a text in the same form as the site record's: length 4, then
    // "init". The rest is zero.
    datHeader.replace(0, 5, std::string("\x04init", 5));
    EXPECT_EQ(dat, datHeader);
    EXPECT_EQ(ndx, std::string(260, '\0'));
    // Searched by text, not by row, since the long paths of one case can fill more than one screen
    // row and push these lines down.
    EXPECT_GT(RowStarting(*s, "Database is created."), 0) << s->Dump();
    EXPECT_GT(RowStarting(*s, "saved this site."), 0);
}

// The argument splits at its first slash, which stays with the path: "host/x/y.html" gives "host"
// and "/x/y.html". A depth that is not a number throughout, such as "x" or "3 " with its blank,
// becomes 0, while "-4" is kept. Arguments after the fifth are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineCreation,
    ::testing::Values(CreateCase{"ServerAndPath",
                                 {"-c", "homepage", "d:\\buffer\\www",
                                  "www.quillmoor.org/homepages/index.html", "3"},
                                 ExpectedSiteRecord("homepage", 3, "www.quillmoor.org",
                                                    "/homepages/index.html", "d:\\buffer\\www"),
                                 "www.quillmoor.org"},
                      CreateCase{"SlashOnly",
                                 {"-c", "n", "/l", "host/", "x"},
                                 ExpectedSiteRecord("n", 0, "host", "/", "/l"),
                                 "host"},
                      CreateCase{"DepthWithBlank",
                                 {"-c", "n", "/l", "host/x/y.html", "3 ", "extra"},
                                 ExpectedSiteRecord("n", 0, "host", "/x/y.html", "/l"),
                                 "host"},
                      CreateCase{
                          "LongTextsAreCut",
                          {"-c", std::string(30, 'n'), std::string(120, 'l'),
                           std::string(60, 'h') + "/" + std::string(120, 'p'), "-4"},
                          ExpectedSiteRecord(std::string(20, 'n'), -4, std::string(50, 'h'),
                                             "/" + std::string(99, 'p'), std::string(100, 'l')),
                          std::string(50, 'h')}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Short arguments keep each line on one row, so exact positions can be checked. The parameterized
// tests run as Cases/CommandLineCreation, so these plain ones can share the name.
TEST(CommandLineCreation, ScreenLines) {
    Folder f;
    auto s = StartCurator(f, {"-c", "homepage", "/www", "host.example/a/b.html", "3"});
    EXPECT_EQ(s->WaitExit(), 0);
    ExpectRows(
        *s, 1,
        {"creating this site:", "", "Nickname : homepage", "LocalPath: /www",
         "Server   : host.example", "RemPath  : /a/b.html", "RecDepth : 3", "MaxNrLinks : 200",
         "MaxNrPics  : 100", "UseDBaseHTML : TRUE", "UseDBasePics : TRUE", "no DoNotGets", "",
         "Database is created.", "saved this site."});
}

TEST(CommandLineCreation, TooFewArgumentsWriteNothing) {
    Folder f;
    auto s = StartCurator(f, {"-c", "a", "b", "c"});
    EXPECT_EQ(s->WaitExit(), 2);  // the usage's status, as for a refused SERVER/PATH
    ExpectRows(*s, 1,
               {"not enough parameters to create a new site.",
                "I need:", "curator -c <nickname> <LocalPath> <server/path> <RecDepth>", "",
                "example:", kHelpLines[5]});
    EXPECT_EQ(f.Read(common::kSiteFileName), "");
    // The third value would be the server, so "c" is the name a wrongly created pair would have.
    EXPECT_FALSE(testsupport::Exists(f / "c.dat"));
}

// A pair that another process holds (a robot run) is not emptied, even
// one without entries that "-c" would otherwise create anew (here: headers
// and a torn record behind them).
TEST(CommandLineCreation, LockedPairIsLeftUntouched) {
    Folder f;
    f.Write("host.dat", DatFile({}) + std::string(700, 'd'));
    f.Write("host.ndx", NdxFile({}) + std::string(100, 'n'));
    std::string dat = f.Read("host.dat"), ndx = f.Read("host.ndx");
    int fd = open((f / "host.dat").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open file and conflicts with one the program asks for. LOCK_NB
    // makes a failure show at once instead of blocking the test. One locked file is enough to
    // protect both.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    auto s = StartCurator(f, {"-c", "n", "/l", "host/i.html", "1"});
    EXPECT_EQ(s->WaitExit(), common::kExitDatabaseBusy);
    // Closing releases the lock, so it must come after WaitExit; earlier, the program could find
    // the pair free.
    close(fd);
    EXPECT_EQ(f.Read("host.dat"), dat);
    EXPECT_EQ(f.Read("host.ndx"), ndx);
    EXPECT_GT(RowStarting(*s, "are in use by another program"), 0) << s->Dump();
    EXPECT_GT(RowStarting(*s, "Database is not created."), 0) << s->Dump();
}

TEST(Ending, EndOfKeyboardInput) {
    Folder f;
    auto s = StartCurator(f, {}, true);
    ASSERT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" s");
    ASSERT_SCREEN(*s, "(v)iew, delete and change");
    // Input ends while a menu waits for a key. The program has to stop with status 1 and a message
    // instead of asking again without end.
    s->CloseKeys();
    EXPECT_EQ(s->WaitExit(), 1);
    EXPECT_NE(s->Dump().find("no more keyboard input"), std::string::npos) << s->Dump();
}

TEST(Ending, SignalRestoresTheTerminal) {
    Folder f;
    auto s = AtMainMenu(f);
    s->Signal(SIGTERM);
    // The status shells report for a process ended by a signal, 128 plus its number: 143 for
    // SIGTERM, which is 15. The terminal must be restored here just as after "q".
    EXPECT_EQ(s->WaitExit(), 128 + SIGTERM);
    EXPECT_TRUE(s->TerminalRestored());
}

}  // namespace
}  // namespace curatortest
