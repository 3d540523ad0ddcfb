// A nickname that no site has: the robot says so before its site dialog,
// on the screen, in a plain transcript and in unattended mode, and the
// dialog then works as it always does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "tests/support/run.h"
#include "tests/trawler/startup_fixture.h"

namespace {

using trawlertest::kWait;
using trawlertest::MakeSite;
using trawlertest::RobotFolder;

constexpr char kDialogQuestion[] = "Which site do you want to get (+/-, <enter>)?";

std::string Shown(testsupport::PtySession& s, int col, int row, int len) {
    std::string text = s.TextAt(col, row, len);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The line heads every showing of the dialog, and the dialog below it
// browses and takes the site shown as usual.
TEST(UnknownNickname, IsNamedAboveTheSiteDialog) {
    RobotFolder folder;
    folder.AddSites({MakeSite("first", "one.example.org"), MakeSite("second", "two.example.org")});
    auto s = folder.Start({"nosuchsite"});
    ASSERT_TRUE(s->WaitForTextAt(1, 5, "No: 0", kWait)) << s->Dump();
    EXPECT_EQ(Shown(*s, 1, 1, 80), "There is no site called nosuchsite.");
    EXPECT_EQ(s->Cell(1, 1).fg, 12);
    EXPECT_EQ(Shown(*s, 1, 2, 80), kDialogQuestion);
    EXPECT_EQ(Shown(*s, 1, 6, 80), "nickname       : first");
    s->SendKeys("+");
    ASSERT_TRUE(s->WaitForTextAt(1, 5, "No: 1", kWait)) << s->Dump();
    EXPECT_EQ(Shown(*s, 1, 1, 80), "There is no site called nosuchsite.");
    s->SendKeys("\r");
    ASSERT_TRUE(s->WaitForText("from server : two.example.org", kWait)) << s->Dump();
    EXPECT_EQ(s->Dump().find("There is no site called"), std::string::npos) << s->Dump();
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0);
}

// Output redirected and no keyboard, as under cron: the transcript says
// which nickname was not found before the dialog and the end of input.
TEST(UnknownNickname, PlainTranscriptInUnattendedMode) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;  // expected before the dialog; empty: none
    };
    const std::string longName(26, 'z');
    for (const Case& c :
         {Case{"unknown", {"-u", "nosuchsite"}, "There is no site called nosuchsite."},
          Case{"cutToTwenty",
               {longName, "-u"},
               "There is no site called " + longName.substr(0, 20) + "."},
          Case{"noNickname", {"-u"}, ""}}) {
        RobotFolder folder;
        folder.AddSites({MakeSite("site", "www.example.org")});
        testsupport::RunOptions options;
        options.cwd = folder.Path();
        options.timeoutMs = kWait;
        testsupport::RunResult r =
            testsupport::RunProgram(testsupport::ProgramPath("trawler"), c.args, options);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        const std::string all = r.out + r.err;
        const size_t dialog = all.find(kDialogQuestion);
        ASSERT_NE(dialog, std::string::npos) << c.name << "\n" << all;
        EXPECT_NE(all.find("no more keyboard input"), std::string::npos) << c.name << "\n" << all;
        const size_t note = all.find("There is no site called");
        if (c.line.empty()) {
            EXPECT_EQ(note, std::string::npos) << c.name << "\n" << all;
        } else {
            EXPECT_LT(all.find(c.line + "\n"), dialog) << c.name << "\n" << all;
        }
    }
}

// With no site at all the dialog shows nothing; the line then stands in
// the status panel below the missing-database message that ends the run.
TEST(UnknownNickname, EmptySiteFileNamesItBesideTheMissingDatabase) {
    RobotFolder folder;
    folder.WriteSites({});
    auto s = folder.Start({"nosuchsite"});
    ASSERT_EQ(s->WaitExit(kWait), common::kExitNoSite) << s->Dump();
    const int row = 12 - trawlertest::kExitScroll;
    EXPECT_EQ(Shown(*s, 2, row, 78), "Caution! The database files:") << s->Dump();
    EXPECT_EQ(Shown(*s, 2, 21 - trawlertest::kExitScroll, 64),
              "There is no site called nosuchsite.");
    EXPECT_FALSE(folder.Flag(1));
}

}  // namespace
