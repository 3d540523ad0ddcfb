// The curator's screen as a user meets it: a redirected transcript without
// frame drawing, and the terminal left in order, the cursor below the last
// text, on every way out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

using testsupport::PtySession;

const char* const kFrameCharacters[] = {"─", "│", "┌", "┐", "└", "┘", "├", "┤", "┬", "┴"};

// Through the main menu into the database views and out again: the pages'
// rules make no lines, and the first line is the program's own text.
TEST(CuratorScreen, ARedirectedSessionWritesOnlyItsTextLines) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(3)), NdxEntries(Paths(3)));
    Transcript t = RunPlain(f, {}, " dnqdqbqq");
    ASSERT_NE(t.text.find("/p3.html"), std::string::npos) << t.text;
    EXPECT_NE(t.text.substr(0, t.text.find('\n')).find_first_not_of(' '), std::string::npos)
        << t.text;
    for (const char* frame : kFrameCharacters) {
        EXPECT_EQ(t.text.find(frame), std::string::npos) << frame << "\n" << t.text;
    }
}

// The cursor after the end: column 1 of a row below every row with text,
// and that text whole.
void ExpectCursorBelowText(PtySession& s, const std::string& lastText, int rows = 25) {
    const auto [col, row] = s.Cursor();
    EXPECT_EQ(col, 1) << s.Dump();
    for (int r = row; r <= rows; ++r) {
        EXPECT_EQ(s.RowText(r).find_first_not_of(' '), std::string::npos) << r << "\n" << s.Dump();
    }
    const std::string screen = s.Dump();
    EXPECT_NE(screen.find(lastText), std::string::npos) << screen;
}

struct ExitCase {
    const char* name;
    bool settings;  // Trawler.cfg present
    std::vector<std::string> args;
    std::string keys;
    int exitCode;
    std::string lastText;
};

class CuratorExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CuratorExit, LeavesTheCursorBelowItsLastText) {
    const ExitCase& c = GetParam();
    Folder f;
    if (!c.settings) std::remove((f / "Trawler.cfg").c_str());
    f.WritePair("robot", DatEntries(Paths(1)), NdxEntries(Paths(1)));
    auto s = StartCurator(f, c.args);
    if (!c.keys.empty()) {
        // Each key once the screen before it is complete.
        s->Settle(300);
        for (char key : c.keys) {
            s->SendKeys(std::string(1, key));
            s->Settle(150);
        }
    }
    ASSERT_EQ(s->WaitExit(10000), c.exitCode) << s->Dump();
    ExpectCursorBelowText(*s, c.lastText);
    EXPECT_TRUE(s->TerminalRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CuratorExit,
    ::testing::Values(ExitCase{"NoSettingsFile", false, {}, "", 2, "Runtime error 2"},
                      ExitCase{"Help", true, {"-?"}, "", 0, "parameter -c."},
                      ExitCase{"MainMenuQuit", true, {}, " q", 0, "(q)uit"},
                      ExitCase{"DatabaseMenuQuit", true, {}, " dqq", 0, "(c)reate a new one"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Runs of every size: at 120x40 the pages' rules span the screen; below
// 80x25 a line says so and the menus come as lines, the last one in view.
TEST(CuratorScreen, OtherTerminalSizes) {
    struct Case {
        int cols, rows;
    } cases[] = {{120, 40}, {60, 18}};
    for (const Case& c : cases) {
        Folder f;
        f.WritePair("robot", DatEntries(Paths(3)), NdxEntries(Paths(3)));
        testsupport::PtyOptions options;
        options.cols = c.cols;
        options.rows = c.rows;
        options.cwd = f.Path();
        PtySession s(testsupport::ProgramPath("curator"), {}, options);
        s.Settle(300);
        s.SendKeys(" ");
        ASSERT_TRUE(s.WaitForText("(D)atabase utilities", 10000)) << s.Dump();
        s.SendKeys("d");
        ASSERT_TRUE(s.WaitForText("(c)reate a new one", 10000)) << s.Dump();
        s.SendKeys("n");
        ASSERT_TRUE(s.WaitForText("contains only 4 entrys.", 10000)) << s.Dump();
        s.SendKeys(" ");
        ASSERT_TRUE(s.WaitForText("/p3.html", 10000)) << s.Dump();
        const std::string screen = s.Dump();
        if (c.cols >= 80) {
            int ruleRow = 0;
            for (int r = 1; r <= c.rows && ruleRow == 0; ++r)
                if (s.Cell(1, r).ch == "─") ruleRow = r;
            ASSERT_NE(ruleRow, 0) << screen;
            EXPECT_EQ(s.Cell(120, ruleRow).ch, "─") << screen;
            EXPECT_NE(s.RowText(ruleRow + 1).find_first_not_of(' '), std::string::npos) << screen;
        } else {
            EXPECT_EQ(s.RawOutput().rfind(
                          "The screen needs a terminal of 80x25; plain lines follow.\r\n", 0),
                      0u)
                << screen;
            for (const char* frame : kFrameCharacters)
                EXPECT_EQ(screen.find(frame), std::string::npos) << frame << "\n" << screen;
        }
        s.SendKeys("qqq");
        ASSERT_EQ(s.WaitExit(10000), 0) << s.Dump();
        EXPECT_TRUE(s.TerminalRestored());
    }
}

}  // namespace
}  // namespace curatortest
