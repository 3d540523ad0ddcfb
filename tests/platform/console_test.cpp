// The console's screen model: windows, cursor, wrap and scroll, colours.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the console's in-memory screen without a terminal: text is written through the console
// calls and read back cell by cell. The console is one shared state of window, cursor, colours and
// cells, so InitForTest has to run before each test; the fixture does it for 80 by 25, and the
// tests without the fixture do it themselves. Write and GotoXY count from the window's corner,
// while PutText, RowText and At count from the screen's, both starting at 1.
class ConsoleModel : public ::testing::Test {
  protected:
    void SetUp() override { con::InitForTest(80, 25); }
};

// Packs both colours into one value, the foreground in the low four bits: foreground 9 on
// background 1 gives 25.
int Attr(int fg, int bg) { return bg * 16 + fg; }

TEST_F(ConsoleModel, StartsAsOneBlankFullScreenWindow) {
    EXPECT_EQ(con::Width(), 80);
    EXPECT_EQ(con::Height(), 25);
    EXPECT_FALSE(con::IsTerminal());
    EXPECT_EQ(con::CurrentWindow(), (con::Window{1, 1, 80, 25}));
    EXPECT_EQ(con::WhereX(), 1);
    EXPECT_EQ(con::WhereY(), 1);
    EXPECT_EQ(con::RowText(25), std::string(80, ' '));
}

TEST_F(ConsoleModel, WritingWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
    // Something outside the window that must stay put.
    con::PutText(1, 1, Attr(15, 0), "header");
    con::PutText(1, 6, Attr(15, 0), "footer");
    con::SetWindow({3, 2, 7, 5});  // 5 columns, 4 rows
    EXPECT_EQ(con::WhereX(), 1);
    EXPECT_EQ(con::WhereY(), 1);

    // Seven characters in a window five wide: "fg" goes to the second row and leaves the cursor at
    // column 3.
    con::Write("abcdefg");  // wraps after "abcde"
    EXPECT_EQ(con::RowText(2, 3, 7), "abcde");
    EXPECT_EQ(con::RowText(3, 3, 7), "fg   ");
    EXPECT_EQ(con::WhereX(), 3);
    EXPECT_EQ(con::WhereY(), 2);

    con::WriteLn();       // ends "fg"
    con::WriteLn();       // a blank row
    con::Write("12345");  // fills the last row exactly: the wrap scrolls
    // The wrap happens as soon as the row is full, not when the next character comes. So "abcde"
    // is already gone, everything has moved up a row and the cursor waits at the start of an empty
    // last row.
    EXPECT_EQ(con::RowText(2, 3, 7), "fg   ");
    EXPECT_EQ(con::RowText(3, 3, 7), "     ");
    EXPECT_EQ(con::RowText(4, 3, 7), "12345");
    EXPECT_EQ(con::RowText(5, 3, 7), "     ");
    EXPECT_EQ(con::WhereX(), 1);
    EXPECT_EQ(con::WhereY(), 4);

    // The line end on the last row scrolls once more, which pushes "fg" out and leaves the last
    // row blank again.
    con::WriteLn("last");
    EXPECT_EQ(con::RowText(2, 3, 7), "     ");
    EXPECT_EQ(con::RowText(3, 3, 7), "12345");
    EXPECT_EQ(con::RowText(4, 3, 7), "last ");
    EXPECT_EQ(con::RowText(5, 3, 7), "     ");
    EXPECT_EQ(con::WhereY(), 4);

    // Columns beside the window and rows above and below are untouched.
    EXPECT_EQ(con::RowText(1, 1, 8), "header  ");
    EXPECT_EQ(con::RowText(6, 1, 8), "footer  ");
    for (int y = 2; y <= 5; ++y) {
        EXPECT_EQ(con::RowText(y, 1, 2), "  ") << y;
        EXPECT_EQ(con::RowText(y, 8, 9), "  ") << y;
    }
}

TEST_F(ConsoleModel, LineEndOnTheBottomRowOfAPanelReachingTheScreenBottomDoesNotScrollAbove) {
    // A panel whose last row is the screen's last row: four lines and their
    // line ends fill it without disturbing the row above.
    con::PutText(69, 20, Attr(9, 1), "above");
    con::SetWindow({69, 21, 79, 25});
    // Four line ends take the cursor from row 1 to row 5, the panel's last, so nothing has to
    // scroll yet.
    for (const char* line : {"Total: 1%", "Part.: 2%", "Obj. : 3", "Skip : 4"}) con::WriteLn(line);
    EXPECT_EQ(con::RowText(20, 69, 73), "above");
    EXPECT_EQ(con::RowText(21, 69, 77), "Total: 1%");
    EXPECT_EQ(con::RowText(24, 69, 76), "Skip : 4");
    EXPECT_EQ(con::WhereY(), 5);
}

TEST_F(ConsoleModel, GotoXYIsRelativeToTheWindowAndIgnoredOutsideIt) {
    con::SetWindow({11, 6, 20, 8});  // 10 x 3
    con::GotoXY(4, 2);
    con::Write("x");
    // Column 4 of a window that starts at column 11 is screen column 14, and row 2 from row 6 is
    // row 7.
    EXPECT_EQ(con::At(14, 7).ch, 'x');
    EXPECT_EQ(con::WhereX(), 5);
    EXPECT_EQ(con::WhereY(), 2);

    struct Case {
        // Positions just past each edge of the 10 by 3 window, and some further off. They are not
        // moved to the nearest valid cell: the cursor stays at 5, 2, where the "x" left it.
        int x, y;
    } outside[] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-3, 2}, {10, 4}};
    for (const Case& c : outside) {
        con::GotoXY(c.x, c.y);
        EXPECT_EQ(con::WhereX(), 5) << c.x << "," << c.y;
        EXPECT_EQ(con::WhereY(), 2) << c.x << "," << c.y;
    }
    con::GotoXY(10, 3);
    EXPECT_EQ(con::WhereX(), 10);
    EXPECT_EQ(con::WhereY(), 3);
}

TEST_F(ConsoleModel, ClearFillsTheWindowInTheCurrentColoursAndHomesTheCursor) {
    con::Write("outside");
    con::SetWindow({2, 3, 5, 4});
    con::Write("abc");
    con::TextColor(con::Yellow);
    con::TextBackground(con::Blue);
    con::ClrScr();
    EXPECT_EQ(con::WhereX(), 1);
    EXPECT_EQ(con::WhereY(), 1);
    for (int y = 3; y <= 4; ++y) {
        for (int x = 2; x <= 5; ++x) {
            EXPECT_EQ(con::At(x, y).ch, ' ');
            EXPECT_EQ(con::At(x, y).attr, Attr(con::Yellow, con::Blue));
        }
    }
    // The cell right beside the window keeps the starting colours, so the fill stops at the
    // window's edge.
    EXPECT_EQ(con::At(6, 3).attr, Attr(con::LightGray, con::Black));
    EXPECT_EQ(con::RowText(1, 1, 7), "outside");
}

TEST_F(ConsoleModel, EveryCellKeepsTheColoursItWasWrittenIn) {
    con::TextBackground(con::Blue);
    con::TextColor(con::LightRed);
    con::Write("A");
    con::TextColor(con::Yellow);
    con::Write("B");
    con::SetTextAttr(Attr(con::White, con::Red));
    con::Write("C");
    EXPECT_EQ(con::At(1, 1).attr, Attr(con::LightRed, con::Blue));
    EXPECT_EQ(con::At(2, 1).attr, Attr(con::Yellow, con::Blue));
    EXPECT_EQ(con::At(3, 1).attr, Attr(con::White, con::Red));
    EXPECT_EQ(con::TextAttr(), Attr(con::White, con::Red));

    // A scroll moves the colours along with the characters; the new row is
    // blank in the current colours.
    con::SetWindow({1, 1, 3, 2});
    con::GotoXY(1, 2);
    // Changes the background only; the white foreground set before stays in force.
    con::TextBackground(con::Green);
    con::WriteLn("xy");
    EXPECT_EQ(con::At(1, 1).ch, 'x');
    EXPECT_EQ(con::At(1, 1).attr, Attr(con::White, con::Green));
    EXPECT_EQ(con::At(1, 2).ch, ' ');
    EXPECT_EQ(con::At(1, 2).attr, Attr(con::White, con::Green));
}

TEST_F(ConsoleModel, PutTextLeavesWindowCursorAndColoursAlone) {
    con::SetWindow({2, 12, 79, 19});
    con::TextColor(con::Green);
    con::TextBackground(con::Blue);
    con::Write("log");
    con::PutText(74, 11, Attr(con::LightGreen, con::Blue), "WRITE");
    // Three columns are left from 78 to 80, so just "cut" is drawn and nothing wraps to the next
    // row.
    con::PutText(78, 2, Attr(con::Yellow, con::Blue), "cut off");  // clipped at the edge
    EXPECT_EQ(con::CurrentWindow(), (con::Window{2, 12, 79, 19}));
    EXPECT_EQ(con::WhereX(), 4);
    EXPECT_EQ(con::WhereY(), 1);
    EXPECT_EQ(con::TextAttr(), Attr(con::Green, con::Blue));
    EXPECT_EQ(con::RowText(11, 74, 78), "WRITE");
    EXPECT_EQ(con::At(74, 11).attr, Attr(con::LightGreen, con::Blue));
    EXPECT_EQ(con::RowText(2, 78, 80), "cut");
    // Writing goes on right behind "log", which shows that PutText did not move the cursor.
    con::Write("!");
    EXPECT_EQ(con::RowText(12, 2, 5), "log!");
}

// Frame drawing lands in the cells exactly as text does (it differs only
// in plain lines); cells put back are clipped at the screen's edges.
TEST_F(ConsoleModel, DecorationIsDrawnAsTextAndCellsArePutBackClipped) {
    con::SetWindow({1, 3, 10, 5});
    con::TextColor(con::LightBlue);
    con::WriteDecoration(std::string(10, con::kHLine));
    EXPECT_EQ(con::WhereX(), 1);  // the wrap ends the rule's row
    EXPECT_EQ(con::WhereY(), 2);
    EXPECT_EQ(con::RowText(3, 1, 10), std::string(10, con::kHLine));
    EXPECT_EQ(con::At(10, 3).attr, Attr(con::LightBlue, con::Black));

    std::vector<con::Cell> cells = {{'a', 0x1E}, {'b', 0x1E}, {'c', 0x1F}, {'d', 0x1F}};
    // The cells fill the rectangle row by row: "a" and "b" on row 24, "c" and "d" on row 25.
    con::PutCells({79, 24, 80, 25}, cells);
    // Column 81 does not exist, so "a" lands in column 80 and "b" is dropped.
    con::PutCells({80, 1, 81, 1}, cells);  // one column off the screen
    EXPECT_EQ(con::RowText(24, 79, 80), "ab");
    EXPECT_EQ(con::RowText(25, 79, 80), "cd");
    EXPECT_EQ(con::At(80, 25).attr, 0x1F);
    EXPECT_EQ(con::RowText(1, 80, 80), "a");
    EXPECT_EQ(con::CurrentWindow(), (con::Window{1, 3, 10, 5}));
    EXPECT_EQ(con::WhereY(), 2);
}

TEST_F(ConsoleModel, ControlCharactersAreShownAsQuestionMarks) {
    // The length is given because a string built from a literal alone ends at the first zero byte,
    // which the next line contains.
    con::Write(std::string("a\tb\x1b[31mc\rd\x7f", 12));
    con::PutText(1, 2, 7, std::string("\0\n", 2));
    // The escape character becomes a question mark and the rest of its sequence is shown as plain
    // text, so written text can't steer the terminal.
    EXPECT_EQ(con::RowText(1, 1, 12), "a?b?[31mc?d?");
    EXPECT_EQ(con::RowText(2, 1, 2), "??");
    // Code page 437 characters are characters, not controls.
    con::PutText(1, 3, 7, "\xDA\xC4\xBF\x82");
    EXPECT_EQ(con::RowText(3, 1, 4), "\xDA\xC4\xBF\x82");
}

TEST_F(ConsoleModel, InvalidWindowsAreIgnored) {
    con::SetWindow({2, 2, 10, 10});
    // In turn: left edge at 0, right edge past 80, left beyond right, and bottom past 25. Each
    // leaves the former window in place.
    for (con::Window w : {con::Window{0, 1, 5, 5}, con::Window{1, 1, 81, 5},
                          con::Window{5, 5, 4, 6}, con::Window{1, 20, 5, 26}}) {
        con::SetWindow(w);
        EXPECT_EQ(con::CurrentWindow(), (con::Window{2, 2, 10, 10}));
    }
}

TEST(ConsoleModelSize, ATallerScreenGivesATallerModel) {
    con::InitForTest(100, 40);
    EXPECT_EQ(con::Width(), 100);
    EXPECT_EQ(con::Height(), 40);
    EXPECT_EQ(con::CurrentWindow(), (con::Window{1, 1, 100, 40}));
    con::GotoXY(100, 40);
    con::Write("z");  // the last cell: the whole screen scrolls by one row
    // The wrap after the last column scrolls at once, so the "z" is found one row higher.
    EXPECT_EQ(con::At(100, 39).ch, 'z');
    EXPECT_EQ(con::WhereY(), 40);
    EXPECT_EQ(con::RowText(40), std::string(100, ' '));
}

// One thread redraws a field on row 11 while the other scrolls the window just below it. Both
// share the cursor and colours, so a field write that disturbed them would send log lines to the
// wrong place.
TEST(ConsoleModelThreads, AFieldWriterAndAPanelWriterDoNotDisturbEachOther) {
    con::InitForTest(80, 25);
    con::SetWindow({2, 12, 79, 19});
    std::thread field([] {
        for (int i = 0; i < 2000; ++i) con::PutText(74, 11, 0x1A, i % 2 == 0 ? "WRITE" : "SAVE ");
    });
    for (int i = 0; i < 2000; ++i) con::WriteLn("line " + std::to_string(i));
    // The thread has to be finished before the cells are read, or the field could still change.
    field.join();
    // The last round is number 1999, which is odd, so "SAVE " is what remains.
    EXPECT_EQ(con::RowText(11, 74, 78), "SAVE ");
    // The line end after the last text scrolls it from row 19 to row 18.
    EXPECT_EQ(con::RowText(18, 2, 10), "line 1999");
    EXPECT_EQ(con::CurrentWindow(), (con::Window{2, 12, 79, 19}));
}

}  // namespace
