// The robot's start-up and run control, end to end: the real trawler under
// a pseudo-terminal, in a fresh robot folder per case.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "common/records.h"
#include "platform/recordfile.h"
#include "tests/trawler/startup_fixture.h"

namespace {

using trawlertest::ClosingMessages;
using trawlertest::kWait;
using trawlertest::MakeSite;
using trawlertest::RobotFolder;

// The question doubles as a sign of progress: once it shows, the run has its number and its busy
// flag. The two start lines are whole log messages without the stamp, as LogMessages returns them.
constexpr char kQuestion[] = "Do you like that (y/n)?";
constexpr char kStartLine[] = "version 0.75 early Beta start.";
constexpr char kUnattendedLine[] = "version 0.75 early Beta started in unattended mode.";

// The first list is taken by value, so calls can be nested and the caller's list stays as it was.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Text of a row from `col` on, trailing blanks dropped.
std::string Shown(testsupport::PtySession& s, int col, int row, int len) {
    // Only the end is trimmed, so an indent such as the two blanks before a file name is still
    // compared. A blank row comes back as an empty string.
    std::string text = s.TextAt(col, row, len);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// --- help ---------------------------------------------------------------

struct HelpCase {
    std::vector<std::string> args;
};

class Help : public ::testing::TestWithParam<HelpCase> {};

// The folder is complete, with a site and its database, so that no message about a missing file
// can take the place of the help text.
TEST_P(Help, PrintsPlainTextBeforeTheScreenAndEnds) {
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    auto s = folder.Start(GetParam().args);
    ASSERT_EQ(s->WaitExit(kWait), 0) << s->Dump();
    const std::vector<std::string> expected = {"Trawler version 0.75 early Beta",
                                               "",
                                               "possible parameters:",
                                               "",
                                               "<nickname> a nickname for a configurated site",
                                               "-u         unattended mode",
                                               "",
                                               "terminating program...",
                                               ""};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Shown(*s, 1, static_cast<int>(i) + 1, 80), expected[i]) << "row " << i + 1;
        // Background 1 is what the frame is drawn on; any other value here means the text was
        // printed on the plain terminal.
        EXPECT_NE(s->Cell(1, static_cast<int>(i) + 1).bg, 1) << "screen was set up";
    }
    // Row 11 would carry the log panel's title if the frame had been drawn.
    EXPECT_EQ(Shown(*s, 1, 11, 80), "") << s->Dump();
    // This is the terminal sequence that erases the display. The raw output is searched because
    // the final screen cannot show whether it was cleared earlier.
    EXPECT_EQ(s->RawOutput().find("\x1b[2J"), std::string::npos) << "screen was cleared";
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_FALSE(testsupport::Exists(folder.Data("Trawler1.log")));
}

// The question mark works alone, after a dash, behind a valid nickname and -u, and with more
// characters after it.
INSTANTIATE_TEST_SUITE_P(Startup, Help,
                         ::testing::Values(HelpCase{{"?"}}, HelpCase{{"-?"}},
                                           HelpCase{{"site", "-u", "-?"}},
                                           HelpCase{{"?whatever", "site"}}));

// --- missing files ------------------------------------------------------

TEST(Startup, MissingSettingsIsTheRuntimeErrorReport) {
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    // The folder's constructor writes the settings, so they have to be removed again.
    std::filesystem::remove(folder.Path() + "/Trawler.cfg");
    auto s = folder.Start({"site"});
    EXPECT_EQ(s->WaitExit(kWait), 2);
    EXPECT_TRUE(s->WaitForText("Runtime error 2", kWait)) << s->Dump();
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_FALSE(testsupport::Exists(folder.Data("Trawler1.log")));
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores.
struct MissingCase {
    const char* name;
    bool siteFile, dataFile, indexFile;
    std::vector<std::string> lines;  // LogPanel rows from row 12; "$" = data folder
    int exitCode;
};

// GoogleTest finds this function by the argument's type and prints the name in failure messages;
// without it the struct would appear as raw bytes.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class Missing : public ::testing::TestWithParam<MissingCase> {};

// The data folder is separate here, so the paths on the screen also show that PATH was followed.
TEST_P(Missing, ShowsTheMessageAndEndsWithoutFlagOrLog) {
    const MissingCase& c = GetParam();
    RobotFolder folder("data");
    if (c.siteFile) folder.WriteSites({MakeSite("site", "www.example.org")});
    folder.WriteDatabase("www.example.org", c.dataFile, c.indexFile);
    auto s = folder.Start({"site"});
    ASSERT_EQ(s->WaitExit(kWait), c.exitCode) << s->Dump();
    const std::string dataDir = folder.Data("");
    for (size_t i = 0; i < c.lines.size(); ++i) {
        std::string line = c.lines[i];
        if (const size_t at = line.find('$'); at != std::string::npos) line.replace(at, 1, dataDir);
        // The first line is written on row 12 and found on row 11, because the exit scrolls the
        // screen by one.
        const int row = 12 + static_cast<int>(i) - trawlertest::kExitScroll;
        EXPECT_EQ(Shown(*s, 2, row, 78), line) << s->Dump();
        // Blank lines have no text whose colour could be checked.
        if (!line.empty()) {
            EXPECT_EQ(s->Cell(2, row).fg, 12) << "row " << row;
        }
    }
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_FALSE(testsupport::Exists(folder.Data("Trawler1.log")));
    EXPECT_TRUE(s->TerminalRestored());
}

// The message names both files even when only one of them is missing, so three cases share it.
const std::vector<std::string> kMissingDatabase = {
    "Caution! The database files:",
    "  $www.example.org.dat",
    "  $www.example.org.ndx",
    "are missing!",
    "Please create a new one with Curator or use your backup",
    "(you have a backup, have you?).",
    ""};

INSTANTIATE_TEST_SUITE_P(
    Startup, Missing,
    ::testing::Values(
        MissingCase{"SiteFile",
                    false,
                    true,
                    true,
                    {"Caution! The site-configuration file is missing!", "",
                     "Thats no good working conditions for me, so I will terminate now.",
                     "(you can create a file using the Curator-Utility.)", ""},
                    common::kExitNoSiteFile},
        MissingCase{"BothDatabaseFiles", true, false, false, kMissingDatabase,
                    common::kExitNoDatabase},
        MissingCase{"DataFile", true, false, true, kMissingDatabase, common::kExitNoDatabase},
        MissingCase{"IndexFile", true, true, false, kMissingDatabase, common::kExitNoDatabase}),
    [](const auto& p) { return std::string(p.param.name); });

// The lock is taken by the test's own process and lasts until the holder is destroyed at the end
// of the test, which covers the whole run of the robot.
TEST(Startup, DatabaseInUseByAnotherProgramIsRefused) {
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    const std::string before = testsupport::ReadFile(folder.Data("www.example.org.dat"));
    platform::RecordFile holder;
    ASSERT_EQ(holder.Open(folder.Data("www.example.org.dat"), common::kDataRecordSize), 0);
    ASSERT_TRUE(holder.TryLock());

    auto s = folder.Start({"site"});
    ASSERT_EQ(s->WaitExit(kWait), common::kExitDatabaseBusy) << s->Dump();
    const int row = 12 - trawlertest::kExitScroll;
    EXPECT_EQ(Shown(*s, 2, row, 78), "The database files are in use by another program.");
    EXPECT_EQ(s->Cell(2, row).fg, 12);
    EXPECT_EQ(Shown(*s, 2, row + 1, 78), "  " + folder.Data("www.example.org.dat"));
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_FALSE(testsupport::Exists(folder.Data("Trawler1.log")));
    // A refused run must leave the database byte for byte as it was.
    EXPECT_EQ(testsupport::ReadFile(folder.Data("www.example.org.dat")), before);
}

// Lines of the settings file that the robot does not understand are named
// on the screen and in the log after the start line; the run goes on.
TEST(Startup, SettingsLinesNotUnderstoodAreNamed) {
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    folder.WriteSettings("PATH .\r\nREFRESH on\r\n# CONVERT on\r\nCONNECTIONS 40\r\n");
    const std::vector<std::string> warnings = {
        "Trawler.cfg line 2 not understood (unknown key REFRESH): REFRESH on",
        "Trawler.cfg line 4 not understood (CONNECTIONS takes a whole number from 1 to 16): "
        "CONNECTIONS 40"};
    auto s = folder.Start({"site"});
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    // In the message area, which stays empty until the first fetch.
    EXPECT_EQ(Shown(*s, 1, 4, 80), warnings[0]) << s->Dump();
    EXPECT_EQ(s->Cell(1, 4).fg, 12);
    // The second warning has 97 characters and wraps at column 80. The first row ends in "16", not
    // in a blank, so trimming the rows loses nothing when they are joined.
    EXPECT_EQ(Shown(*s, 1, 5, 80) + Shown(*s, 1, 6, 80), warnings[1]);
    // The log panel begins with its usual first line, which shows that the warnings did not go
    // there.
    EXPECT_EQ(Shown(*s, 2, 12, 78), "I am glad to serve you with these parameters:");
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0) << s->Dump();
    // Declining at once leaves a log of the start line, the warnings in file order and the closing
    // lines with zero counts.
    EXPECT_EQ(folder.LogMessages(1), Concat(Concat({kStartLine}, warnings), ClosingMessages()));
}

// --- the site dialog ----------------------------------------------------

struct DialogCase {
    const char* name;
    std::vector<std::string> args;
    std::string keys;    // typed one by one, each waited for
    std::string chosen;  // server of the site taken
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class SiteDialog : public ::testing::TestWithParam<DialogCase> {};

// Three sites give the dialog a first, a middle and a last one. The first has two exclusions so
// that these rows are covered too.
TEST_P(SiteDialog, BrowsesWithPlusAndMinusAndTakesTheSiteShown) {
    const DialogCase& c = GetParam();
    RobotFolder folder;
    common::SiteConfig first = MakeSite("first", "one.example.org");
    // The count is set before the entries, and the entries are numbered from 1, as the dialog
    // shows them.
    common::SetExclusionCount(first, 2);
    first.DoNotGet[1] = "/cgi-bin";
    first.DoNotGet[2] = "/private";
    folder.AddSites(
        {first, MakeSite("second", "two.example.org"), MakeSite("third", "three.example.org")});
    auto s = folder.Start(c.args);
    // The rule fills the whole row, so the line end after it leaves an
    // empty row.
    ASSERT_TRUE(s->WaitForTextAt(1, 4, "No: 0", kWait)) << s->Dump();
    // This is the last row of the first site; waiting for it keeps the checks below from reading a
    // half-drawn list.
    ASSERT_TRUE(s->WaitForTextAt(1, 15, "DoNotGet[2]  : /private", kWait)) << s->Dump();

    // The first site, field by field.
    const std::vector<std::string> rows = {"Which site do you want to get (+/-, <enter>)?",
                                           "",
                                           "",
                                           "No: 0",
                                           "nickname       : first",
                                           "server         : one.example.org",
                                           "RemPath        : /index.html",
                                           "LocalPath      : mirror",
                                           "RecDepth       : 0",
                                           "MaxNrLinks     : 30",
                                           "MaxNrPics      : 40",
                                           "UseDBaseHTML   : TRUE",
                                           "UseDBasePics   : FALSE",
                                           "DoNotGet[1]  : /cgi-bin",
                                           "DoNotGet[2]  : /private"};
    // Empty entries mean that the row is not checked here. Row 2 holds the rule, which the loop
    // further down compares cell by cell.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].empty()) {
            EXPECT_EQ(Shown(*s, 1, static_cast<int>(i) + 1, 80), rows[i]);
        }
    EXPECT_EQ(s->Cell(1, 1).fg, 15);
    EXPECT_EQ(s->Cell(1, 4).fg, 14);
    EXPECT_EQ(s->Cell(1, 4).bg, 1);
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(s->Cell(col, 2).ch, trawlertest::kHLine) << col;
        EXPECT_EQ(s->Cell(col, 2).fg, 9) << col;
    }

    // This follows the dialog's expected position, held between 0 and 2. "++-" goes 1, 2, 1 and
    // ends on the second site; "+++" goes 1, 2, 2 and stays on the last; "x+ " goes 0, 1, 1.
    int shown = 0;
    for (char key : c.keys) {
        s->SendKeys(std::string(1, key));
        if (key == '+') shown = std::min(shown + 1, 2);
        if (key == '-') shown = std::max(shown - 1, 0);
        // A key that leaves the number unchanged finds this text already there. The server checked
        // after Enter then shows which site was really taken.
        ASSERT_TRUE(s->WaitForTextAt(1, 4, "No: " + std::to_string(shown), kWait)) << s->Dump();
    }
    s->SendKeys("\r");
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    trawlertest::ExpectFrame(*s, 25);
    EXPECT_TRUE(s->WaitForText("from server : " + c.chosen, kWait)) << s->Dump();
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, SiteDialog,
    ::testing::Values(DialogCase{"EnterTakesTheFirst", {}, "", "one.example.org"},
                      DialogCase{"MinusOnTheFirstStays", {}, "-", "one.example.org"},
                      DialogCase{"Plus", {}, "+", "two.example.org"},
                      DialogCase{"PlusOnTheLastStays", {}, "+++", "three.example.org"},
                      DialogCase{"PlusPlusMinus", {}, "++-", "two.example.org"},
                      DialogCase{"OtherKeysShowTheSameSite", {}, "x+ ", "two.example.org"}),
    [](const auto& p) { return std::string(p.param.name); });

// The -u option drops the question before the run but not the choice of a site: an unknown
// nickname still leads to the dialog.
TEST(Startup, UnattendedModeStillOpensTheDialog) {
    RobotFolder folder;
    common::SiteConfig site = MakeSite("site", "");
    site.server = folder.Serve();
    folder.AddSites({site});
    auto s = folder.Start({"nosuchsite", "-u"});
    // The dialog's rows start below the line naming the unknown nickname.
    ASSERT_TRUE(s->WaitForTextAt(1, 5, "No: 0", kWait)) << s->Dump();
    // No key is sent after this one, so the run can only end if the question is left out.
    s->SendKeys("\r");
    ASSERT_EQ(s->WaitExit(kWait), 0) << s->Dump();
    const std::vector<std::string> messages = folder.LogMessages(1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), kUnattendedLine);
}

// The site's nickname is the first twenty letters, a to t. Uncut, the argument would match no site
// and open the dialog, and the question would not come.
TEST(Startup, LongNicknameIsCutToTwentyCharacters) {
    RobotFolder folder;
    folder.AddSites({MakeSite("abcdefghijklmnopqrst", "www.example.org")});
    auto s = folder.Start({"abcdefghijklmnopqrstuvwxyz"});
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    EXPECT_TRUE(s->WaitForText("from server : www.example.org", kWait));
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0);
}

// An empty site file ends the dialog at once with an empty site, whose
// database files do not exist.
TEST(Startup, EmptySiteFileEndsWithTheMissingDatabaseMessage) {
    RobotFolder folder;
    folder.WriteSites({});
    auto s = folder.Start({});
    ASSERT_EQ(s->WaitExit(kWait), common::kExitNoSite) << s->Dump();
    const int row = 12 - trawlertest::kExitScroll;
    EXPECT_EQ(Shown(*s, 2, row, 78), "Caution! The database files:");
    // The empty site has an empty server name, so only the ending is left of the file name.
    EXPECT_EQ(Shown(*s, 2, row + 1, 78), "  " + folder.Data(".dat"));
    EXPECT_FALSE(folder.Flag(1));
}

// --- confirmation and unattended mode ----------------------------------

struct AnswerCase {
    const char* name;
    std::vector<std::string> args;
    std::string key;  // typed at the question; empty: no question expected
    bool accepted;
    const char* startLine;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class Answers : public ::testing::TestWithParam<AnswerCase> {};

// Accepted cases really fetch the start page, which is why the site points at the local server.
TEST_P(Answers, DecideWhetherTheRunGoesOn) {
    const AnswerCase& c = GetParam();
    RobotFolder folder;
    common::SiteConfig site = MakeSite("site", "");
    site.server = folder.Serve();
    folder.AddSites({site});
    auto s = folder.Start(c.args);
    if (!c.key.empty()) {
        // Row 21 is the first row inside the status panel of a 25-row screen, just below the title
        // on row 20.
        ASSERT_TRUE(s->WaitForTextAt(2, 21, kQuestion, kWait)) << s->Dump();
        EXPECT_EQ(s->Cell(2, 21).fg, 15);
        s->SendKeys(c.key);
    }
    ASSERT_EQ(s->WaitExit(kWait), 0) << s->Dump();
    // An accepted run clears the StatusPanel for its closing lines.
    EXPECT_EQ(s->Dump().find(kQuestion) != std::string::npos, !c.accepted) << s->Dump();
    // After the end the screen has scrolled up by one row: the StatusPanel
    // starts on row 20.
    if (c.accepted) {
        // Written on row 22 and found on row 21 after the scroll at the end.
        EXPECT_EQ(Shown(*s, 2, 21, 65), "ready.") << s->Dump();
        EXPECT_EQ(Shown(*s, 2, 22, 65), "Thank you for using me.");
        EXPECT_EQ(s->Cell(2, 21).fg, 14);
    } else {
        EXPECT_EQ(s->Dump().find("Thank you for using me."), std::string::npos);
    }
    EXPECT_EQ(Shown(*s, 2, 23, 65), "terminating program...") << s->Dump();
    EXPECT_EQ(s->Cell(2, 23).fg, 14);

    const std::vector<std::string> messages = folder.LogMessages(1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), c.startLine);
    // The closing part is the last seven messages. The smaller of the two sizes keeps the start
    // iterator inside a shorter log.
    const std::vector<std::string> closing(messages.end() - std::min<size_t>(7, messages.size()),
                                           messages.end());
    // An accepted run has fetched something, so only closing lines without counts are compared. A
    // declined one has zero counts and nothing between start and end, so its whole log is known.
    if (c.accepted) {
        EXPECT_EQ(closing[0], "terminating program...");
        EXPECT_EQ(closing[4], "ready. Thank you for using me.");
    } else {
        EXPECT_EQ(messages, Concat({c.startLine}, ClosingMessages()));
    }
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_TRUE(s->TerminalRestored());
}

// Of the keys tried, only the small n declines; the capital N counts as a yes. "-unattended" works
// like -u while "-U" does not, and a later "-x" takes the unattended mode back.
INSTANTIATE_TEST_SUITE_P(
    Startup, Answers,
    ::testing::Values(
        AnswerCase{"LowerNDeclines", {"site"}, "n", false, kStartLine},
        AnswerCase{"UpperNAccepts", {"site"}, "N", true, kStartLine},
        AnswerCase{"YAccepts", {"site"}, "y", true, kStartLine},
        AnswerCase{"AnyKeyAccepts", {"site"}, "x", true, kStartLine},
        AnswerCase{"UnattendedDoesNotAsk", {"site", "-u"}, "", true, kUnattendedLine},
        AnswerCase{"UnattendedBeforeNickname", {"-unattended", "site"}, "", true, kUnattendedLine},
        AnswerCase{"UpperUIsNotUnattended", {"site", "-U"}, "n", false, kStartLine},
        AnswerCase{"LaterDashSwitchesOff", {"-u", "site", "-x"}, "n", false, kStartLine}),
    [](const auto& p) { return std::string(p.param.name); });

// --- instance numbers ---------------------------------------------------

TEST(Startup, ConcurrentRunsGetTheirOwnNumbersAndLogs) {
    // With PATH set to "data", the flags and logs must appear there and not beside the settings
    // file.
    RobotFolder folder("data");
    folder.AddSites({MakeSite("one", "one.example.org"), MakeSite("two", "two.example.org")});

    auto first = folder.Start({"one"});
    ASSERT_TRUE(first->WaitForText(kQuestion, kWait)) << first->Dump();
    // The second run starts only after the first shows its question and so holds number 1; started
    // together, the two could get their numbers in either order.
    auto second = folder.Start({"two"});
    ASSERT_TRUE(second->WaitForText(kQuestion, kWait)) << second->Dump();
    // "Task " starts at column 11 and the number stands at column 16, six characters in all.
    EXPECT_EQ(first->TextAt(11, 11, 6), "Task 1");
    EXPECT_EQ(second->TextAt(11, 11, 6), "Task 2");
    EXPECT_TRUE(folder.Flag(1));
    EXPECT_TRUE(folder.Flag(2));

    first->SendKeys("n");
    second->SendKeys("n");
    EXPECT_EQ(first->WaitExit(kWait), 0);
    EXPECT_EQ(second->WaitExit(kWait), 0);
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_FALSE(folder.Flag(2));
    const std::vector<std::string> oneRun = Concat({kStartLine}, ClosingMessages());
    EXPECT_EQ(folder.LogMessages(1), oneRun);
    EXPECT_EQ(folder.LogMessages(2), oneRun);
    // Kept so that the next run can be shown to add to this log: the old bytes must still be its
    // beginning.
    const std::string firstLog = folder.Log(1);

    // Both numbers are free again: the next run is number 1 and appends.
    auto third = folder.Start({"two"});
    ASSERT_TRUE(third->WaitForText(kQuestion, kWait)) << third->Dump();
    EXPECT_EQ(third->TextAt(11, 11, 6), "Task 1");
    third->SendKeys("n");
    EXPECT_EQ(third->WaitExit(kWait), 0);
    EXPECT_EQ(folder.Log(1).substr(0, firstLog.size()), firstLog);
    // Two runs one after the other leave their messages twice in the same log.
    EXPECT_EQ(folder.LogMessages(1), Concat(oneRun, oneRun));
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1")) << "flag outside PATH";
}

TEST(Startup, TakenNumbersAreSkipped) {
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    // The empty file is enough to mark a number as taken; its content plays no part here.
    testsupport::WriteFile(folder.Data("rbusy.1"), "");
    testsupport::WriteFile(folder.Data("RBUSY.2"), "");  // letter case does not matter
    auto s = folder.Start({"site"});
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    EXPECT_EQ(s->TextAt(11, 11, 6), "Task 3");
    EXPECT_TRUE(folder.Flag(3));
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0);
    EXPECT_FALSE(folder.Flag(3));
    // A run removes its own flag and leaves one that it did not set.
    EXPECT_TRUE(folder.Flag(1));
    // One start line and the seven closing lines.
    EXPECT_EQ(folder.LogMessages(3).size(), 8u);
}

// --- the orderly end on signals and the end of input --------------------

struct InterruptCase {
    const char* name;
    bool keysThroughPipe;
    int signal;  // 0: the keys end instead
    // For a signal this is 128 plus its number, the shells' convention: SIGTERM is 15 and gives
    // 143.
    int exitCode;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, EndsThroughTheOrderlyEnd) {
    const InterruptCase& c = GetParam();
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    testsupport::PtyOptions options;
    // Closing a pipe ends the keyboard input while the pseudo-terminal stays open, so the screen
    // can still be read afterwards.
    options.keysThroughPipe = c.keysThroughPipe;
    auto s = folder.Start({"site"}, options);
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    // Without this check, the missing flag at the end could also mean that there never was one.
    ASSERT_TRUE(folder.Flag(1));
    if (c.signal)
        s->Signal(c.signal);
    else
        s->CloseKeys();
    EXPECT_EQ(s->WaitExit(kWait), c.exitCode) << s->Dump();
    // The log looks just like that of a run declined at the question: interrupting it skips none
    // of the closing lines.
    EXPECT_EQ(folder.LogMessages(1), Concat({kStartLine}, ClosingMessages()));
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_TRUE(s->TerminalRestored());
    if (!c.signal) {
        EXPECT_TRUE(s->WaitForText("no more keyboard input", kWait)) << s->Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Startup, Interrupted,
                         ::testing::Values(InterruptCase{"Sigterm", false, SIGTERM, 128 + SIGTERM},
                                           InterruptCase{"Sigint", false, SIGINT, 128 + SIGINT},
                                           InterruptCase{"Sighup", false, SIGHUP, 128 + SIGHUP},
                                           InterruptCase{"EndOfKeyboardInput", true, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// A signal that arrives while the fetcher runs stops the fetcher and ends
// the run in order as soon as the fetcher has gone.
TEST(Startup, SignalDuringAFetchEndsThroughTheOrderlyEnd) {
    RobotFolder folder;
    common::SiteConfig site = MakeSite("site", "");
    site.server = folder.Serve();
    folder.AddSites({site});
    testsupport::HttpResponse slow;
    slow.body = "<html><body>late</body></html>";
    // The answer would take 60 seconds, far longer than the 10 seconds that WaitExit allows.
    // Ending in time therefore shows that the fetch was cut short and not waited out.
    slow.delayMs = 60000;
    folder.Server().Route("/index.html", slow);
    auto s = folder.Start({"site", "-u"});
    // The signal must arrive during the fetch, so it is held back until the call is on the screen.
    ASSERT_TRUE(s->WaitForText("calling: ", kWait)) << s->Dump();
    s->Signal(SIGTERM);
    EXPECT_EQ(s->WaitExit(kWait), 128 + SIGTERM) << s->Dump();
    const std::vector<std::string> messages = folder.LogMessages(1);
    // The log also holds messages about the fetch, so its length is not fixed. At least eight
    // ensures that stepping back seven stays inside the list and does not reach the start line.
    ASSERT_GE(messages.size(), 8u);
    EXPECT_EQ(messages.front(), kUnattendedLine);
    const std::vector<std::string> closing(messages.end() - 7, messages.end());
    // All counts are zero: the page that was cut off counts neither as got nor as failed.
    EXPECT_EQ(closing, ClosingMessages());
    EXPECT_FALSE(folder.Flag(1));
    EXPECT_TRUE(s->TerminalRestored());
}

// Before the busy flag exists there is nothing to end in order.
TEST(Startup, EndOfInputInTheSiteDialogLeavesNoFlagAndNoLog) {
    // Without a nickname the run stops in the dialog, before it takes a number.
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    testsupport::PtyOptions options;
    options.keysThroughPipe = true;
    auto s = folder.Start({}, options);
    ASSERT_TRUE(s->WaitForText("No: 0", kWait)) << s->Dump();
    s->CloseKeys();
    // The exit code is the same as when the input ends at the question; the difference is that no
    // closing lines are logged.
    EXPECT_EQ(s->WaitExit(kWait), 1);
    EXPECT_FALSE(folder.Flag(1));
    // The log file belongs to an instance number, and none was taken yet.
    EXPECT_FALSE(testsupport::Exists(folder.Data("Trawler1.log")));
    EXPECT_TRUE(s->TerminalRestored());
}

}  // namespace
