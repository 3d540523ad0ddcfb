// The robot's framed screen: frame, titles and fields by position and
// colour through a real terminal, and the panel operations on the console
// model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/support/run.h"
#include "tests/trawler/startup_fixture.h"
#include "trawler/panels.h"
#include "trawler/state.h"

namespace {

using trawlertest::kWait;
using trawlertest::MakeSite;
using trawlertest::RobotFolder;

constexpr char kQuestion[] = "Do you like that (y/n)?";

struct Line {
    int col, row;  // row counted from the LogPanel's first row
    std::string text;
    int fg;
};

void ExpectLines(testsupport::PtySession& s, int firstRow, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        EXPECT_EQ(s.TextAt(l.col, firstRow + l.row, static_cast<int>(l.text.size())), l.text)
            << s.Dump();
        EXPECT_EQ(s.Cell(l.col, firstRow + l.row).fg, l.fg) << l.text;
        EXPECT_EQ(s.Cell(l.col, firstRow + l.row).bg, 1) << l.text;
    }
}

// The parameters in the LogPanel: right column at column 40 of the panel,
// which is screen column 41.
const std::vector<Line> kConfirmation = {
    {2, 0, "I am glad to serve you with these parameters:", 12},
    {2, 1, "RecDepth   : 0", 14},
    {41, 1, "Max nr. of links to get: 30", 14},
    {2, 2, "LocalPath  : mirror", 14},
    {41, 2, "Max nr. of pics to get : 40", 14},
    {2, 3, "RemotePath : /index.html", 14},
    {41, 3, "from server : www.example.org", 14},
    {2, 4, "Use Database for HTMLs: TRUE", 14},
    {2, 5, "Use Database for Pics : FALSE", 14},
};

struct Size {
    int w, h;
};

class Frame : public ::testing::TestWithParam<Size> {};

TEST_P(Frame, StandsAtItsPlacesAtTheQuestionAndAfterTheEnd) {
    const int w = GetParam().w, h = GetParam().h;
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    testsupport::PtyOptions options;
    options.cols = w;
    options.rows = h;
    auto s = folder.Start({"site"}, options);
    ASSERT_TRUE(s->WaitForTextAt(2, h - 4, kQuestion, kWait)) << s->Dump();
    // The rows below the question come in the same drawing, maybe a moment later.
    ASSERT_TRUE(s->WaitForTextAt(w - 1, h, trawlertest::kBottomRight, kWait)) << s->Dump();

    trawlertest::ExpectFrame(*s, h, 0, "1", w);
    ExpectLines(*s, 2, {{2, 0, "Trawler version: ", 12}, {19, 0, "0.75 early Beta", 14}});
    ExpectLines(*s, 12, kConfirmation);
    ExpectLines(*s, h - 4, {{2, 0, kQuestion, 15}});
    EXPECT_EQ(s->TextAt(16, 11, 2), "1" + std::string(trawlertest::kHLine));

    s->SendKeys("n");
    ASSERT_EQ(s->WaitExit(kWait), 0);
    // The end scrolls the whole screen up by one row and leaves the cursor
    // on an empty last row.
    trawlertest::ExpectFrame(*s, h, 1, "1", w);
    ExpectLines(*s, 1, {{2, 0, "Trawler version: ", 12}});
    ExpectLines(*s, 11, kConfirmation);
    ExpectLines(*s, h - 5, {{2, 0, kQuestion, 15}, {2, 3, "terminating program...", 14}});
    EXPECT_EQ(s->RowText(h).find_first_not_of(' '), std::string::npos) << s->Dump();
}

INSTANTIATE_TEST_SUITE_P(Screen, Frame,
                         ::testing::Values(Size{80, 25}, Size{80, 30}, Size{120, 40},
                                           Size{100, 25}));

// A change of size while the robot waits for an answer: the frame is drawn
// for the new size, the panels keep their text, the question stays in view
// and the answer still counts.
TEST(Screen, AChangeOfSizeDuringARunRedrawsTheFrame) {
    RobotFolder folder;
    folder.AddSites({MakeSite("site", "www.example.org")});
    auto s = folder.Start({"site"});
    ASSERT_TRUE(s->WaitForTextAt(2, 21, kQuestion, kWait)) << s->Dump();

    s->Resize(120, 40);
    ASSERT_TRUE(s->WaitForTextAt(109, 35, "Progress", kWait)) << s->Dump();
    s->Settle(200);
    trawlertest::ExpectFrame(*s, 40, 0, "1", 120);
    ExpectLines(*s, 2, {{2, 0, "Trawler version: ", 12}});
    ExpectLines(*s, 12, kConfirmation);
    ExpectLines(*s, 36, {{2, 0, kQuestion, 15}});

    s->Resize(90, 26);
    ASSERT_TRUE(s->WaitForTextAt(79, 21, "Progress", kWait)) << s->Dump();
    s->Settle(200);
    trawlertest::ExpectFrame(*s, 26, 0, "1", 90);
    ExpectLines(*s, 22, {{2, 0, kQuestion, 15}});
    // Nine rows of LogPanel: all of the confirmation still fits.
    ExpectLines(*s, 12, kConfirmation);

    s->SendKeys("n");
    ASSERT_EQ(s->WaitExit(kWait), 0);
    EXPECT_TRUE(s->TerminalRestored());
}

// Below 80x25 the robot says so once and goes on in lines, so its
// question can be seen and answered.
TEST(Screen, ATerminalBelow80x25GetsLinesWithTheQuestionInView) {
    for (Size size : {Size{60, 18}, Size{79, 25}, Size{80, 24}}) {
        RobotFolder folder;
        folder.AddSites({MakeSite("site", "www.example.org")});
        testsupport::PtyOptions options;
        options.cols = size.w;
        options.rows = size.h;
        auto s = folder.Start({"site"}, options);
        ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
        const std::string screen = s->Dump();
        EXPECT_EQ(screen.find("The screen needs a terminal of 80x25; plain lines follow."), 0u)
            << screen;
        EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n') > 0, true);
        for (const char* frame : {"─", "│", "┌", "┘"}) {
            EXPECT_EQ(screen.find(frame), std::string::npos) << frame << "\n" << screen;
        }
        s->SendKeys("n");
        ASSERT_EQ(s->WaitExit(kWait), 0);
        EXPECT_TRUE(s->TerminalRestored());
        // The cursor stands on a fresh row below the last line.
        const auto [col, row] = s->Cursor();
        EXPECT_EQ(col, 1);
        for (int r = row; r <= size.h; ++r) {
            EXPECT_EQ(s->RowText(r).find_first_not_of(' '), std::string::npos) << r << s->Dump();
        }
        EXPECT_NE(s->Dump().find("terminating program..."), std::string::npos) << s->Dump();
    }
}

// Bytes from the site file reach the screen as visible characters, never
// as terminal controls, and do not break the frame.
TEST(Screen, ControlCharactersInSiteFieldsShowAsQuestionMarks) {
    RobotFolder folder;
    common::SiteConfig site = MakeSite("ev\x1b[2Jil", "srv\x1b[31mx");
    site.RemPath = "/a\x07\r\nb.html";
    folder.AddSites({site});
    auto s = folder.Start({"nosuchsite"});
    ASSERT_TRUE(s->WaitForText("nickname       : ev?[2Jil", kWait)) << s->Dump();
    s->SendKeys("\r");
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    trawlertest::ExpectFrame(*s, 25);
    EXPECT_EQ(s->TextAt(41, 15, 24), "from server : srv?[31mx ");
    EXPECT_EQ(s->TextAt(2, 15, 21), "RemotePath : /a???b.h");
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0);
}

// A long LocalPath does not get overwritten by the right column.
TEST(Screen, LongLeftColumnPushesTheRightOneDown) {
    RobotFolder folder;
    common::SiteConfig site = MakeSite("site", "www.example.org");
    site.LocalPath = "mirrors/of/a/site/with/a/rather/long/name";
    folder.AddSites({site});
    auto s = folder.Start({"site"});
    ASSERT_TRUE(s->WaitForText(kQuestion, kWait)) << s->Dump();
    // One line more than the panel holds: the first has scrolled away.
    ExpectLines(*s, 12,
                {{2, 1, "LocalPath  : " + site.LocalPath, 14},
                 {41, 2, "Max nr. of pics to get : 40", 14},
                 {2, 3, "RemotePath : /index.html", 14},
                 {41, 3, "from server : www.example.org", 14}});
    trawlertest::ExpectFrame(*s, 25);
    s->SendKeys("n");
    EXPECT_EQ(s->WaitExit(kWait), 0);
}

// With standard output not a terminal the transcript holds what the robot
// wrote into its panels and dialogs, from the first line on: no frame
// lines, corners, titles or field labels.
TEST(Screen, ARedirectedRunWritesOnlyItsTextLines) {
    RobotFolder folder;
    const std::string server = folder.Serve();
    folder.AddSites({MakeSite("other", "www.example.org"), MakeSite("site", server)});
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        std::string first;
    } cases[] = {
        {{"site", "-u"}, "", "Trawler version: 0.75 early Beta"},
        {{}, "+\ry", "Trawler version: 0.75 early Beta"},  // the site dialog
    };
    for (const Case& c : cases) {
        testsupport::RunOptions options;
        options.cwd = folder.Path();
        options.input = c.keys;
        testsupport::RunResult result =
            testsupport::RunProgram(testsupport::ProgramPath("trawler"), c.args, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.first) << result.out;
        for (const char* frame : {"─", "│", "┌", "┐", "└", "┘", "├", "┤", "┬", "┴"}) {
            EXPECT_EQ(result.out.find(frame), std::string::npos) << frame << "\n" << result.out;
        }
        for (const char* title : {"Messages from Pullpage", "q=quit", "Logfile", "Task ",
                                  "NDX-Cache status", "Progress", "QUESTION"}) {
            EXPECT_EQ(result.out.find(title), std::string::npos) << title << "\n" << result.out;
        }
        EXPECT_NE(result.out.find("Thank you for using me."), std::string::npos) << result.out;
    }
}

// --- the panel operations on the console model -------------------------

class Panels : public ::testing::Test {
  protected:
    void SetUp() override {
        con::InitForTest(80, 25);
        con::TextBackground(con::Blue);
        trawler::SelectFullScreen();
        con::ClrScr();
        trawler::DrawScreen();
    }
    trawler::RunCounters counters;
    static std::string Row(int y, int x1, int x2) { return con::RowText(y, x1, x2); }
};

TEST_F(Panels, CountersWriteTheirLinesAndKeepTheWindow) {
    trawler::SelectLogPanelBottom();
    const con::Window log = con::CurrentWindow();
    for (int i = 0; i < 1000; ++i) trawler::CountObjectSkipped(counters);
    trawler::CountObjectGot(counters);
    trawler::CountObjectGot(counters);
    EXPECT_EQ(con::CurrentWindow(), log);
    EXPECT_EQ(con::WhereX(), 1);
    EXPECT_EQ(con::WhereY(), 1);
    EXPECT_EQ(Row(23, 69, 79), "Obj. : 2   ");
    // The fourth line never scrolls the panel, not even when it fills it.
    EXPECT_EQ(Row(24, 69, 79), "Skip : 1000");
    EXPECT_EQ(con::At(67, 25).ch, con::kTeeUp);
    for (int x = 68; x <= 78; ++x) EXPECT_EQ(con::At(x, 25).ch, con::kHLine) << x;
    EXPECT_EQ(con::At(79, 25).ch, con::kBottomRight);
    EXPECT_EQ(Row(20, 69, 76), "Progress");
    EXPECT_EQ(counters.ObjectsSkipped, 1000);
}

struct CaptionCase {
    std::string text;
    std::string shown;  // the 20 caption columns; '-' stands for the rule
};

class Caption : public Panels, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(Caption, ShowsAtMostTwentyColumnsAndRestoresWindowAndCursor) {
    trawler::SelectStatusPanel();
    con::GotoXY(5, 2);
    const con::Window status = con::CurrentWindow();
    trawler::SetStatusCaption(con::LightRed, "QUESTION");
    trawler::SetStatusCaption(con::LightRed, GetParam().text);
    EXPECT_EQ(con::CurrentWindow(), status);
    EXPECT_EQ(con::WhereX(), 5);
    EXPECT_EQ(con::WhereY(), 2);
    const std::string& shown = GetParam().shown;
    for (int i = 0; i < 20; ++i) {
        const con::Cell cell = con::At(11 + i, 20);
        if (shown[i] == '-') {
            EXPECT_EQ(cell.ch, con::kHLine) << i;
            EXPECT_EQ(cell.attr, 1 * 16 + con::LightBlue) << i;
        } else {
            EXPECT_EQ(cell.ch, shown[i]) << i;
            EXPECT_EQ(cell.attr, 1 * 16 + con::LightRed) << i;
        }
    }
    EXPECT_EQ(con::At(31, 20).ch, con::kHLine);
}

INSTANTIATE_TEST_SUITE_P(Screen, Caption,
                         ::testing::Values(CaptionCase{"QUESTION", "QUESTION------------"},
                                           CaptionCase{"", "--------------------"},
                                           CaptionCase{"ABCDEFGHIJKLMNOPQRSTUVWXY",
                                                       "ABCDEFGHIJKLMNOPQRST"}));

TEST_F(Panels, RegionsAndTaskNumber) {
    struct Region {
        void (*select)();
        con::Window window;
        int x, y;  // cursor afterwards
    };
    const std::vector<Region> regions = {
        {trawler::SelectFullScreen, {1, 1, 80, 25}, 1, 1},
        {trawler::SelectBannerLine, {2, 2, 79, 3}, 1, 1},
        {trawler::SelectLogPanel, {2, 12, 79, 19}, 1, 1},
        {trawler::SelectLogPanelBottom, {2, 12, 79, 19}, 1, 8},
        {trawler::SelectStatusPanel, {2, 21, 66, 24}, 1, 1},
        {trawler::SelectStatusPanelBottom, {2, 21, 66, 24}, 1, 4},
        {trawler::SelectProgressPanel, {69, 21, 79, 25}, 1, 1},
        {trawler::ClearMessageArea, {1, 4, 80, 10}, 1, 1},
    };
    for (const Region& r : regions) {
        r.select();
        EXPECT_EQ(con::CurrentWindow(), r.window);
        EXPECT_EQ(con::WhereX(), r.x);
        EXPECT_EQ(con::WhereY(), r.y);
        trawler::ShowTaskNumber(12);
        EXPECT_EQ(con::CurrentWindow(), r.window);
    }
    EXPECT_EQ(Row(11, 11, 18), "Task 12" + std::string(1, con::kHLine));
    EXPECT_EQ(con::At(16, 11).attr, 1 * 16 + con::Yellow);
}

TEST_F(Panels, LogPanelScrollsInsideTheFrame) {
    trawler::SelectLogPanel();
    for (int i = 1; i <= 8; ++i) con::WriteLn(std::string(70, 'a' + i) + std::to_string(i));
    // The eighth line end has scrolled the panel by one line.
    EXPECT_EQ(Row(12, 2, 79), std::string(70, 'c') + "2" + std::string(7, ' '));
    EXPECT_EQ(Row(18, 2, 79), std::string(70, 'i') + "8" + std::string(7, ' '));
    EXPECT_EQ(Row(19, 2, 79), std::string(78, ' '));
    con::Write("ninth");
    EXPECT_EQ(Row(19, 2, 6), "ninth");
    EXPECT_EQ(Row(12, 2, 3), "cc");
    EXPECT_EQ(con::At(1, 12).ch, con::kVLine);
    EXPECT_EQ(con::At(80, 19).ch, con::kVLine);
    EXPECT_EQ(con::At(1, 11).ch, con::kTopLeft);
    EXPECT_EQ(con::At(1, 20).ch, con::kTeeRight);
}

}  // namespace
