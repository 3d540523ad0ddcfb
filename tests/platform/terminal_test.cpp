// The platform layer as programs see it: drawing on a real terminal (a
// pseudo-terminal read through a terminal emulator), raw keys, plain lines
// when the output is not a terminal, keys from a pipe, and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/platform/helpers.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

namespace {

using testsupport::PtyOptions;
using testsupport::PtySession;

// Starts this test program again as one of the small helpers and checks what a user would see of
// it. The helper's name travels in an environment variable and is looked up before main, so the
// child never runs the tests. Under a PtySession the output goes through a terminal emulator whose
// cells can be read; RunHelper gives plain captured output instead. The tests wait for a known
// text before sending keys, signals or a new size, because the child runs at its own pace. The
// limit below bounds each such wait.
constexpr int kLimitMs = 10000;

// The default size of 80x25 is the smallest that gets a drawn screen; tests of the plain lines
// pass a smaller one.
PtyOptions Options(const std::string& helper, int cols = 80, int rows = 25) {
    PtyOptions options;
    options.cols = cols;
    options.rows = rows;
    options.env = {std::string(kHelperVariable) + "=" + helper};
    return options;
}

// There is no terminal here: the helper reads the input as a stream that ends and writes to a
// captured output, which switches the console to plain lines.
testsupport::RunResult RunHelper(const std::string& helper, const std::string& input) {
    testsupport::RunOptions options;
    options.input = input;
    options.env = {std::string(kHelperVariable) + "=" + helper};
    options.timeoutMs = kLimitMs;
    return testsupport::RunProgram(TestProgramPath(), {}, options);
}

TEST(Terminal, DrawsFramesAndColouredTextAtTheirPositions) {
    PtySession session(TestProgramPath(), {}, Options("draw"));
    // The helper puts this word in the bottom row last, and rows are drawn top to bottom, so the
    // cells read below are already complete.
    ASSERT_TRUE(session.WaitForTextAt(76, 25, "draw", kLimitMs)) << session.Dump();
    EXPECT_EQ(session.TextAt(1, 6, 5), "keys:");

    // Colours are PC attribute numbers: the frame is light blue, 9, on blue, 1. The bottom edge is
    // one character shorter than the top, 1 + 77 + 1 = 79, so its corner stands in column 79 and
    // column 80 keeps the cleared background.
    struct Expected {
        int col, row;
        const char* ch;
        int fg, bg;
    } cells[] = {
        {1, 1, "┌", 9, 1},    {2, 1, "─", 9, 1},  {79, 1, "─", 9, 1}, {80, 1, "┐", 9, 1},
        {1, 2, "│", 9, 1},    {80, 2, "│", 9, 1}, {1, 3, "└", 9, 1},  {79, 3, "┘", 9, 1},
        {80, 3, " ", 15, 1},  {2, 2, "H", 14, 1}, {6, 2, "o", 14, 1}, {8, 2, "r", 12, 1},
        {40, 20, " ", 15, 1},
    };
    for (const Expected& e : cells) {
        testsupport::CellInfo cell = session.Cell(e.col, e.row);
        EXPECT_EQ(cell.ch, e.ch) << e.col << "," << e.row;
        EXPECT_EQ(cell.bg, e.bg) << e.col << "," << e.row;
        // A blank shows no foreground colour, so a terminal need not be told it; only its
        // background counts.
        if (std::string(e.ch) != " ") {
            EXPECT_EQ(cell.fg, e.fg) << e.col << "," << e.row;
        }
    }
    EXPECT_EQ(session.TextAt(2, 2, 9), "Hello red");
    EXPECT_EQ(session.TextAt(1, 5, 10), "size 80x25");

    session.SendKeys("x");
    EXPECT_EQ(session.WaitExit(kLimitMs), 0);
    EXPECT_TRUE(session.TerminalRestored());
}

TEST(Terminal, KeysArriveAsPcKeyCodes) {
    PtySession session(TestProgramPath(), {}, Options("draw"));
    ASSERT_TRUE(session.WaitForTextAt(1, 6, "keys:", kLimitMs)) << session.Dump();
    // Up, F1 (SS3), F5, F10, PgDn, Home, Ctrl+Right, Del, Enter, Backspace,
    // a character typed in UTF-8 (é is 130 in code page 437), a plain key.
    session.SendKeys("\x1b[A\x1bOP\x1b[15~\x1b[21~\x1b[6~\x1b[H\x1b[1;5C\x1b[3~\r\x7f\xc3\xa9q");
    // Special keys arrive as two codes, a 0 and then the scan code: Up is 0 72 and F5 is 0 63. The
    // two UTF-8 bytes of é become the single code 130, and the byte 0x7f sent by Backspace becomes
    // 8.
    const char* expected = "keys: 0 72 0 59 0 63 0 68 0 81 0 71 0 77 0 83 13 8 130 113";
    ASSERT_TRUE(session.WaitForTextAt(1, 6, expected, kLimitMs)) << session.Dump();
    // An Escape on its own is the Escape key once nothing follows it.
    session.SendKeys("\x1b");
    // Escape also begins the sequences of the special keys, so the helper can report 27 only after
    // waiting a little for more bytes.
    ASSERT_TRUE(session.WaitForTextAt(1, 6, std::string(expected) + " 27", kLimitMs))
        << session.Dump();
    session.SendKeys("x");
    EXPECT_TRUE(session.WaitForText("bye", kLimitMs)) << session.Dump();
    EXPECT_EQ(session.WaitExit(kLimitMs), 0);
}

TEST(Terminal, ABiggerTerminalGivesABiggerScreenASmallerOneGetsPlainLines) {
    {
        PtySession session(TestProgramPath(), {}, Options("draw", 100, 30));
        ASSERT_TRUE(session.WaitForTextAt(1, 5, "size 100x30", kLimitMs)) << session.Dump();
        session.SendKeys("x");
        EXPECT_EQ(session.WaitExit(kLimitMs), 0);
    }
    // Either measure is enough to fall short: 79x40 lacks one column, 120x24 lacks one row, and
    // 60x20 lacks both.
    for (auto [cols, rows] : {std::pair{60, 20}, std::pair{79, 40}, std::pair{120, 24}}) {
        PtySession session(TestProgramPath(), {}, Options("draw", cols, rows));
        // One line says why, then the program's lines, the unfinished one
        // (a prompt) included, and no frame drawing.
        ASSERT_TRUE(session.WaitForTextAt(1, 4, "keys:", kLimitMs)) << session.Dump();
        EXPECT_EQ(session.TextAt(1, 1, 57),
                  "The screen needs a terminal of 80x25; plain lines follow.");
        // The blank after the text is compared too, which shows that the frame's right edge did
        // not end up on the line.
        EXPECT_EQ(session.TextAt(1, 2, 10), "Hello red ");
        // In plain lines the program is still told 80x25, whatever the terminal's real size, so
        // its layout sums keep working.
        EXPECT_EQ(session.TextAt(1, 3, 11), "size 80x25 ");
        EXPECT_EQ(session.Dump().find("┌"), std::string::npos) << session.Dump();
        session.SendKeys("q");
        ASSERT_TRUE(session.WaitForTextAt(1, 4, "keys: 113", kLimitMs)) << session.Dump();
        // Looks at the raw bytes, because the emulator would swallow an escape sequence and its
        // screen would not show it.
        EXPECT_EQ(session.RawOutput().find("\x1b["), std::string::npos)
            << "no cursor moves, no colours";
        session.SendKeys("x");
        EXPECT_EQ(session.WaitExit(kLimitMs), 0);
        // The key's code left the line unfinished; the helper ends it first, so "bye" stands on
        // the next row.
        EXPECT_TRUE(session.WaitForTextAt(1, 5, "bye", kLimitMs)) << session.Dump();
        EXPECT_TRUE(session.TerminalRestored());
    }
}

TEST(Terminal, ScrollingAWindowRedrawsOnlyWhatChanged) {
    PtySession session(TestProgramPath(), {}, Options("scroll"));
    ASSERT_TRUE(session.WaitForTextAt(1, 25, "done", kLimitMs)) << session.Dump();
    // Every line end on the last row scrolls: the newest line stands just
    // above a blank last row.
    for (int row = 12; row <= 18; ++row) {
        std::string text = "line " + std::to_string(482 + row);
        EXPECT_EQ(session.TextAt(2, row, static_cast<int>(text.size()) + 1), text + " ") << row;
        EXPECT_EQ(session.Cell(2, row).fg, 2) << row;
    }
    // The window covers columns 2 to 79, which is 78 cells. The rows just above and below it must
    // stay blank, or the scrolling has reached outside the window.
    EXPECT_EQ(session.TextAt(2, 19, 78), std::string(78, ' '));
    EXPECT_EQ(session.TextAt(1, 11, 80), std::string(80, ' '));
    EXPECT_EQ(session.TextAt(1, 20, 80), std::string(80, ' '));
    // 500 lines through an 8-row window: redrawing the window for each line
    // would write well over 300 kB.
    EXPECT_LT(session.RawOutput().size(), 100000u);
    session.SendKeys(" ");
    EXPECT_EQ(session.WaitExit(kLimitMs), 0);
    EXPECT_TRUE(session.TerminalRestored());
}

TEST(Terminal, TheLastScreenStaysAndTheCursorEndsBelowTheLastRowWritten) {
    PtySession session(TestProgramPath(), {}, Options("two-lines"));
    // This helper waits for no key, so its end is awaited first and the screen is read as it was
    // left.
    EXPECT_EQ(session.WaitExit(kLimitMs), 0);
    EXPECT_EQ(session.TextAt(1, 1, 3), "one");
    EXPECT_EQ(session.TextAt(1, 2, 3), "two");
    EXPECT_TRUE(session.TerminalRestored());
    const std::string& raw = session.RawOutput();
    // No alternate screen, no clearing: what was drawn stays for the shell.
    EXPECT_EQ(raw.find("\x1b[?1049"), std::string::npos);
    EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
    // From the last escape sequence to the end of the output there is just the move to row 3,
    // column 1, below the two lines. Anything written after it, even a colour reset, would fail
    // this check.
    EXPECT_EQ(raw.substr(raw.rfind("\x1b[")), "\x1b[3;1H");
}

TEST(PlainOutput, LinesWithoutEscapeSequencesWhenOutputIsNotATerminal) {
    testsupport::RunResult result = RunHelper("plain", "");
    EXPECT_EQ(result.exitCode, 0);
    // Blanks at the end of a line are dropped, and a jump to another position ends the line. The
    // control characters become "?", while the bytes 0x82 and 0xC4 come out as é and ─ in UTF-8.
    // The field of blanks gives no line, and the text put at a fixed position with PutText is left
    // out without breaking "before after". The last line gets its line end when the program exits.
    EXPECT_EQ(result.out,
              "abcdef\n"
              "\n"
              "x?y?é─\n"
              "field\n"
              "before after\n"
              "last without line end\n");
    EXPECT_EQ(result.err, "");
}

TEST(PlainOutput, FrameDrawingMakesNoLinesAndAPromptEndsItsLineOnce) {
    testsupport::RunResult result = RunHelper("plain-frame", "");
    EXPECT_EQ(result.exitCode, 0);
    // Lines made of decoration alone vanish together with their line end, while an empty WriteLn
    // after real text still gives an empty line. The flushed prompt stays open, so the answer
    // follows on the same line.
    EXPECT_EQ(result.out,
              " inside\n"
              "after a rule\n"
              "\n"
              "Do you like that (y/n)? y\n");
}

TEST(Terminal, AChangeOfSizeRedrawsAtTheNewSizeAndBelow80x25GoesOnInLines) {
    PtySession session(TestProgramPath(), {}, Options("resize"));
    ASSERT_TRUE(session.WaitForTextAt(1, 3, "size 80x25", kLimitMs)) << session.Dump();

    session.Resize(120, 40);
    ASSERT_TRUE(session.WaitForText("resized from 80x25 to 120x40", kLimitMs)) << session.Dump();
    // The rule reaches the new last column, so the handler drew with the new width and not with
    // the one before.
    EXPECT_EQ(session.Cell(120, 1).ch, "─");
    EXPECT_EQ(session.Cell(120, 1).fg, 9);
    EXPECT_EQ(session.TextAt(1, 3, 10), "size 80x25");  // kept in its place
    session.SendKeys("a");
    ASSERT_TRUE(session.WaitForText("key 97", kLimitMs)) << session.Dump();

    session.Resize(60, 18);
    ASSERT_TRUE(session.WaitForText("plain lines follow.", kLimitMs)) << session.Dump();
    EXPECT_EQ(session.TextAt(1, 1, 57),
              "The screen needs a terminal of 80x25; plain lines follow.");
    session.SendKeys("b");
    // The lines start over below the message: it takes row 1 and this key takes row 2.
    ASSERT_TRUE(session.WaitForTextAt(1, 2, "key 98", kLimitMs)) << session.Dump();
    // Back to a big terminal: the lines go on, nothing is said again.
    session.Resize(80, 25);
    session.SendKeys("x");
    EXPECT_EQ(session.WaitExit(kLimitMs), 0);
    EXPECT_EQ(session.TextAt(1, 3, 3), "bye") << session.Dump();
    // Column 1 of row 4, just below "bye", where the shell can go on.
    EXPECT_EQ(session.Cursor(), std::make_pair(1, 4));
    EXPECT_TRUE(session.TerminalRestored());
}

TEST(PipeKeys, BytesAreKeysAndLineEndsAreEnter) {
    // The length is given because of the NUL in the middle. A carriage return followed by a line
    // feed is one Enter, but the other way round they are two. Without a terminal no key sequences
    // are put together, so ESC [ A comes out as three keys, 27, 91 and 65.
    testsupport::RunResult result = RunHelper("keys", std::string("a\r\nb\n\r\x7f\0Q\x1b[A", 12));
    EXPECT_EQ(result.out, "97\n13\n98\n13\n13\n8\n0\n81\n27\n91\n65\norderly end 1\n");
    EXPECT_EQ(result.err, "no more keyboard input\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(PipeKeys, TheEndOfInputEndsAWaitButNotAPoll) {
    // KeyPressed has to answer yes at the end of the input too, or the helper's loop would sleep
    // for ever and never ask InputEnded. The ReadKey after that finds nothing to wait for and runs
    // the orderly end with code 1.
    testsupport::RunResult result = RunHelper("poll", "ab");
    EXPECT_EQ(result.out, "97\n98\ninput ended\norderly end 1\n");
    EXPECT_EQ(result.err, "no more keyboard input\n");
    EXPECT_EQ(result.exitCode, 1);

    // With no input at all, the first wait for a key already ends the program in the same way.
    result = RunHelper("keys", "");
    EXPECT_EQ(result.out, "orderly end 1\n");
    EXPECT_EQ(result.err, "no more keyboard input\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(Signals, ASignalRunsTheOrderlyEndWhileWaitingForAKey) {
    struct Case {
        int sig;
    } cases[] = {{SIGTERM}, {SIGINT}, {SIGHUP}};
    for (const Case& c : cases) {
        // A new session for each signal, because the helper ends with the first one it gets.
        PtySession session(TestProgramPath(), {}, Options("signal-orderly"));
        // The helper writes "ready" after it has installed its signal handling and set the orderly
        // end, so the signal cannot come before them.
        ASSERT_TRUE(session.WaitForText("ready", kLimitMs)) << session.Dump();
        session.Signal(c.sig);
        // The exit code follows the shell's rule, 128 plus the signal: 143 for SIGTERM, 130 for
        // SIGINT and 129 for SIGHUP.
        EXPECT_EQ(session.WaitExit(kLimitMs), 128 + c.sig);
        EXPECT_TRUE(session.WaitForText("orderly end " + std::to_string(128 + c.sig), kLimitMs))
            << session.Dump();
        EXPECT_TRUE(session.TerminalRestored()) << c.sig;
    }
}

TEST(Signals, WithoutAnOrderlyEndTheTerminalIsRestoredAndTheProgramEnds) {
    PtySession session(TestProgramPath(), {}, Options("signal-default"));
    ASSERT_TRUE(session.WaitForText("ready", kLimitMs)) << session.Dump();
    session.Signal(SIGINT);
    // The code is the same as with an orderly end, so a caller cannot tell the two apart by it.
    EXPECT_EQ(session.WaitExit(kLimitMs), 128 + SIGINT);
    EXPECT_TRUE(session.TerminalRestored());
    EXPECT_EQ(session.Cell(1, 1).ch, "r");  // the screen stays as it was
}

TEST(Signals, ARunningChildIsStoppedAndTheOrderlyEndRunsAfterIt) {
    PtySession session(TestProgramPath(), {}, Options("signal-child"));
    ASSERT_TRUE(session.WaitForText("ready", kLimitMs)) << session.Dump();
    session.Signal(SIGTERM);
    // The child sleeps without end, so an exit within the limit shows that the signal broke off
    // the wait for it.
    EXPECT_EQ(session.WaitExit(kLimitMs), 128 + SIGTERM);
    EXPECT_TRUE(session.WaitForText("orderly end 143", kLimitMs)) << session.Dump();
    // This text would mean that RunProgram returned to the helper as if nothing had happened. The
    // wait is short because it runs to its full length when the text, as expected, does not come.
    EXPECT_FALSE(session.WaitForText("by itself", 100));
}

}  // namespace
