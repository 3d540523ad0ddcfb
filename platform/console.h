// The console: a text screen kept in memory and drawn on the terminal.
//
// The screen is a grid of cells (a character of code page 437 and a colour
// attribute: background * 16 + foreground). All output goes into the
// current output window, a rectangle of the screen with its own cursor.
// Writing wraps at the window's right edge and scrolls the window when the
// cursor would leave its bottom row. Positions are 1-based; cursor
// positions are relative to the window.
//
// The screen is the terminal's size, at least 80 x 25; a change of size
// while the program runs is taken where the program can lay its screen out
// again (HandleResize). A terminal smaller than that is told so once in a
// line, and gets plain lines as a pipe does, from an 80 x 25 model.
// When standard output is not a terminal no escape sequence is written:
// every line of text the program writes goes out as a plain line. Frame
// drawing (WriteDecoration, PutText) is left out of those lines, so a
// transcript holds only what the program wrote into its windows.
//
// Control characters in written text are shown as "?", so that no text
// taken from files or the web can reach the terminal as a control
// sequence. Bytes above 127 are code page 437 characters and are drawn as
// their Unicode equivalents.
//
// The model is safe to call from several threads (it keeps its own lock);
// callers that need a series of calls to stay together (choose a window,
// then write) serialise themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace con {

enum Colour : int {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGray = 7,
    DarkGray = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    White = 15
};

// Code page 437 frame characters.
constexpr char kHLine = '\xC4';        // ─ 196
constexpr char kVLine = '\xB3';        // │ 179
constexpr char kTopLeft = '\xDA';      // ┌ 218
constexpr char kTopRight = '\xBF';     // ┐ 191
constexpr char kBottomLeft = '\xC0';   // └ 192
constexpr char kBottomRight = '\xD9';  // ┘ 217
constexpr char kTeeRight = '\xC3';     // ├ 195
constexpr char kTeeLeft = '\xB4';      // ┤ 180
constexpr char kTeeDown = '\xC2';      // ┬ 194
constexpr char kTeeUp = '\xC1';        // ┴ 193

struct Window {
    int left, top, right, bottom;  // screen positions, inclusive
    bool operator==(const Window&) const = default;
};

struct Cell {
    char ch;
    unsigned char attr;
};

// Sets the console up: the screen size from the terminal, the whole screen
// as window, light grey on black (attribute 7). When standard output is not a terminal
// nothing but plain lines is written.
void Init();
void InitForTest(int width, int height);  // model only, draws nothing

int Width();
int Height();
bool IsTerminal();

void SetWindow(Window w);  // cursor to the window's top-left
Window CurrentWindow();

void GotoXY(int x, int y);  // relative to the window; ignored outside it
int WhereX();
int WhereY();

void TextColor(int fg);       // 0..15
void TextBackground(int bg);  // 0..7
int TextAttr();
void SetTextAttr(int attr);

void Write(std::string_view text);
// Writes like Write, for frame lines, rules, titles and labels: drawn on a
// terminal, left out of plain lines (a line holding nothing else is no
// line).
void WriteDecoration(std::string_view text);
void WriteLn(std::string_view text = "");
void ClrScr();  // clears the window in the current background colour

// Writes `text` at screen position (x, y) in colour `attr` without touching
// the current window, cursor or colours. One call is drawn whole, so a
// background thread can update a field while the main thread writes. Such
// fields are left out of the plain lines written when standard output is
// not a terminal.
void PutText(int x, int y, int attr, std::string_view text);

// Draws what changed since the last flush. Changes reach the terminal by
// themselves within a few milliseconds, and at once when a key is awaited
// (kbd::KeyPressed, kbd::ReadKey) or a program is started; this draws them
// now.
void Flush();

// The screen as it was before a change of size.
struct Before {
    int width = 0, height = 0;
    std::vector<Cell> cells;  // row by row
    Window window{1, 1, 1, 1};
    int cursorX = 1, cursorY = 1;
    Cell At(int x, int y) const { return cells[(y - 1) * width + (x - 1)]; }
};
using ResizeHandler = void (*)(const Before& before);

// Lays the screen out again after the terminal changed its size: called on
// the main thread where the program may redraw (the keyboard's waits call
// it). The screen takes the new size and keeps what fits of its cells in
// their places; a handler, if set, then draws the program's frame and moves
// its regions' contents. A size below 80 x 25 turns the output into plain
// lines instead. Nothing happens when the size did not change.
void HandleResize();
void SetResizeHandler(ResizeHandler handler);

// Puts cells (row by row) into a screen rectangle, as they are; what falls
// outside the screen is left out. They are not part of plain lines.
void PutCells(Window area, const std::vector<Cell>& cells);

// The cell at screen position (x, y), for tests.
Cell At(int x, int y);
// The text of screen row y from column x1 to x2, for tests.
std::string RowText(int y, int x1 = 1, int x2 = -1);

// Leaves the terminal as it was found: default colours, cursor shown and
// placed below the last screen row written. The screen is not cleared.
void Restore();

}  // namespace con
