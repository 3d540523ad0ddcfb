// The console: the screen model and its drawing on an ANSI terminal.
//
// The model is the truth; the terminal is brought up to date shortly after
// a change: at once when a key is awaited or a child program starts, and
// otherwise by a small drawing thread within kDrawDelay, so that a page
// written line by line reaches the terminal in one piece. A copy of what
// the terminal shows is kept, and only the cells that differ from it are
// drawn, so that the robot's thousands of scrolled lines cost little more
// than the cells they change.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/lifecycle.h"
#include "platform/signals.h"

namespace con {
namespace {

enum class Output { None, Terminal, Plain };

constexpr unsigned char kInitialAttr = LightGray;  // light grey on black
constexpr unsigned char kUnknownAttr = 0xFF;       // a terminal cell not drawn yet
constexpr int kMinWidth = 80;
constexpr int kMinHeight = 25;
constexpr std::chrono::milliseconds kDrawDelay{30};

struct Screen {
    std::mutex mutex;
    Output output = Output::None;
    int width = kMinWidth, height = kMinHeight;
    std::vector<Cell> cells;
    Window window{1, 1, kMinWidth, kMinHeight};
    int cursorX = 1, cursorY = 1;  // relative to the window
    unsigned char attr = kInitialAttr;

    // Terminal output: what the terminal shows, rows with changes, the
    // terminal's cursor and colours (0 and -1: not known).
    int shownWidth = 0, shownHeight = 0;
    std::vector<Cell> shown;
    std::vector<char> dirty;
    int termX = 0, termY = 0;
    int termAttr = -1;
    bool prepared = false;  // autowrap is off for our drawing
    // The terminal was given back and nothing changed since: what came
    // after (an error report on standard error) stays where it is.
    bool restored = false;
    bool drawPending = false;
    bool drawerStarted = false;
    std::condition_variable wake;  // tells the drawing thread of a change

    // Plain output: the line being collected, how much of it went out
    // already (a question waiting for its key), and whether the line held
    // frame drawing, which alone makes no line.
    std::string pending;
    size_t pendingShown = 0;
    bool pendingDecoration = false;
    bool plainTerminal = false;  // plain lines on a terminal too small for the screen
    bool toldTooSmall = false;

    ResizeHandler resizeHandler = nullptr;
};

// Set by SIGWINCH; the size is read where the main thread can redraw.
std::atomic<bool> sizeChanged{false};

void OnSizeChange(int) { sizeChanged.store(true); }

// Never destroyed: another thread may still write while the program exits.
Screen& S() {
    static Screen* screen = [] {
        auto* s = new Screen;
        s->cells.assign(s->width * s->height, Cell{' ', kInitialAttr});
        return s;
    }();
    return *screen;
}

// ---- output ---------------------------------------------------------------

void WriteOut(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) return;  // nobody reads any more: nothing to be done
        done += put;
    }
}

// PC colour numbers in the order of the ANSI palette's indexes.
constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendColours(std::string& out, unsigned char attr) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    out += "\x1b[";
    out += std::to_string(fg < 8 ? 30 + kAnsiIndex[fg] : 90 + kAnsiIndex[fg - 8]);
    out += ';';
    out += std::to_string(40 + kAnsiIndex[bg]);
    out += 'm';
}

void AppendMove(std::string& out, int x, int y) {
    out += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

// Text from files or the web never reaches the terminal as a control.
char Printable(char ch) {
    auto u = static_cast<unsigned char>(ch);
    return (u < 32 || u == 127) ? '?' : ch;
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && (a.attr & 0x7F) == (b.attr & 0x7F);
}

// ---- plain lines -----------------------------------------------------------

// Ends the line being collected. A line end always gives a line (blank
// lines of a text stay); anything else gives one only when it has text.
// A line of nothing but frame drawing is no line at all.
void EndPending(Screen& s, bool lineEnd) {
    if (s.output != Output::Plain) return;
    size_t end = s.pending.find_last_not_of(' ');
    s.pending.erase(end == std::string::npos ? 0 : end + 1);
    const bool shown = s.pendingShown > 0;
    if (shown || !s.pending.empty() || (lineEnd && !s.pendingDecoration)) {
        WriteOut(s.pending.substr(std::min(s.pendingShown, s.pending.size())) + "\n");
    }
    s.pending.clear();
    s.pendingShown = 0;
    s.pendingDecoration = false;
}

// On a terminal a question has to be seen before its key is awaited, so
// the part of the line written so far goes out; the rest follows on the
// same line.
void ShowPending(Screen& s) {
    if (s.output != Output::Plain || !s.plainTerminal) return;
    size_t end = s.pending.find_last_not_of(' ');
    size_t upTo = end == std::string::npos ? 0 : end + 1;
    if (upTo <= s.pendingShown) return;
    WriteOut(s.pending.substr(s.pendingShown, upTo - s.pendingShown));
    s.pendingShown = upTo;
}

constexpr char kTooSmall[] = "The screen needs a terminal of 80x25; plain lines follow.";

// From here on the screen goes out as plain lines, on the terminal itself.
void GoPlainOnTerminal(Screen& s, std::string out) {
    s.output = Output::Plain;
    s.plainTerminal = true;
    s.pending.clear();
    s.pendingShown = 0;
    s.pendingDecoration = false;
    if (!s.toldTooSmall) {
        out += std::string(kTooSmall) + "\n";
        s.toldTooSmall = true;
    }
    WriteOut(out);
}

// ---- terminal drawing ------------------------------------------------------

void MarkDirty(Screen& s, int y) {
    if (s.output == Output::Terminal && y >= 1 && y <= s.shownHeight) {
        s.dirty[y - 1] = 1;
        s.restored = false;
    }
}

void Draw(Screen& s) {
    if (s.output != Output::Terminal || s.restored) return;
    s.drawPending = false;
    std::string out;
    if (!s.prepared) {
        // Without autowrap a cell in the last column, even in the bottom
        // right corner, never moves or scrolls the terminal.
        out += "\x1b[?7l";
        s.prepared = true;
    }
    for (int y = 1; y <= s.shownHeight; ++y) {
        if (!s.dirty[y - 1]) continue;
        s.dirty[y - 1] = 0;
        for (int x = 1; x <= s.shownWidth; ++x) {
            const Cell& cell = s.cells[(y - 1) * s.width + (x - 1)];
            Cell& shown = s.shown[(y - 1) * s.width + (x - 1)];
            if (SameCell(cell, shown)) continue;
            if (s.termX != x || s.termY != y) AppendMove(out, x, y);
            if (s.termAttr != (cell.attr & 0x7F)) {
                AppendColours(out, cell.attr);
                s.termAttr = cell.attr & 0x7F;
            }
            platform::AppendUtf8(out, static_cast<unsigned char>(cell.ch));
            shown = cell;
            s.termY = y;
            s.termX = x < s.shownWidth ? x + 1 : 0;  // the last column leaves it unknown
        }
    }
    int x = s.window.left + s.cursorX - 1;
    int y = s.window.top + s.cursorY - 1;
    if (x <= s.shownWidth && y <= s.shownHeight && (s.termX != x || s.termY != y)) {
        AppendMove(out, x, y);
        s.termX = x;
        s.termY = y;
    }
    if (!out.empty()) WriteOut(out);
}

// Leaves the drawing of a change to the drawing thread.
void Changed(Screen& s) {
    if (s.output != Output::Terminal || s.drawPending) return;
    s.drawPending = true;
    s.wake.notify_one();
}

void Drawer() {
    // The ending signals belong to the signal watcher, whenever this
    // thread was started.
    sigset_t set = platform::EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Screen& s = S();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.drawPending; });
        // More changes usually follow at once; an explicit flush meanwhile
        // leaves nothing to do.
        s.wake.wait_for(lock, kDrawDelay, [&] { return !s.drawPending; });
        if (s.drawPending) Draw(s);
    }
}

// ---- the model -------------------------------------------------------------

Cell& CellAt(Screen& s, int x, int y) { return s.cells[(y - 1) * s.width + (x - 1)]; }

int WindowWidth(const Screen& s) { return s.window.right - s.window.left + 1; }
int WindowHeight(const Screen& s) { return s.window.bottom - s.window.top + 1; }

void FillRow(Screen& s, int y, int left, int right, Cell cell) {
    for (int x = left; x <= right; ++x) CellAt(s, x, y) = cell;
    MarkDirty(s, y);
}

void ScrollWindow(Screen& s) {
    const Window& w = s.window;
    for (int y = w.top; y < w.bottom; ++y) {
        std::copy_n(&CellAt(s, w.left, y + 1), WindowWidth(s), &CellAt(s, w.left, y));
        MarkDirty(s, y);
    }
    FillRow(s, w.bottom, w.left, w.right, Cell{' ', s.attr});
}

void NextRow(Screen& s) {
    s.cursorX = 1;
    if (s.cursorY < WindowHeight(s)) {
        ++s.cursorY;
    } else {
        ScrollWindow(s);
    }
}

void PutChar(Screen& s, char ch, bool decoration = false) {
    int x = s.window.left + s.cursorX - 1;
    int y = s.window.top + s.cursorY - 1;
    ch = Printable(ch);
    CellAt(s, x, y) = Cell{ch, s.attr};
    MarkDirty(s, y);
    if (s.output == Output::Plain) {
        if (decoration) {
            s.pendingDecoration = true;
        } else {
            platform::AppendUtf8(s.pending, static_cast<unsigned char>(ch));
        }
    }
    if (++s.cursorX > WindowWidth(s)) NextRow(s);
}

void Reset(Screen& s, Output output, int width, int height, int shownWidth, int shownHeight) {
    s.output = output;
    s.width = width;
    s.height = height;
    s.cells.assign(width * height, Cell{' ', kInitialAttr});
    s.window = Window{1, 1, width, height};
    s.cursorX = s.cursorY = 1;
    s.attr = kInitialAttr;
    s.shownWidth = shownWidth;
    s.shownHeight = shownHeight;
    s.shown.assign(width * height, Cell{' ', kUnknownAttr});
    s.dirty.assign(height, 1);
    s.termX = s.termY = 0;
    s.termAttr = -1;
    s.prepared = false;
    s.drawPending = false;
    s.pending.clear();
    s.pendingShown = 0;
    s.pendingDecoration = false;
    s.plainTerminal = false;
}

// The terminal's size, or 0 x 0 when it cannot be told.
winsize TerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return winsize{};
    }
    return size;
}

bool TooSmall(int cols, int rows) { return cols < kMinWidth || rows < kMinHeight; }

// Gives the screen a new size: what fits of the old one stays at its
// place, the full-screen window stays the full screen, and the terminal
// is drawn anew.
void Resize(Screen& s, int cols, int rows) {
    const int oldWidth = s.width, oldHeight = s.height;
    std::vector<Cell> old = std::move(s.cells);
    s.width = cols;
    s.height = rows;
    s.cells.assign(cols * rows, Cell{' ', kInitialAttr});
    for (int y = 1; y <= std::min(oldHeight, rows); ++y) {
        for (int x = 1; x <= std::min(oldWidth, cols); ++x) {
            s.cells[(y - 1) * cols + (x - 1)] = old[(y - 1) * oldWidth + (x - 1)];
        }
    }
    if (s.window == Window{1, 1, oldWidth, oldHeight}) {
        s.window = Window{1, 1, cols, rows};
    } else {
        s.window.right = std::min(s.window.right, cols);
        s.window.bottom = std::min(s.window.bottom, rows);
        if (s.window.left > s.window.right || s.window.top > s.window.bottom) {
            s.window = Window{1, 1, cols, rows};
        }
    }
    s.cursorX = std::min(s.cursorX, s.window.right - s.window.left + 1);
    s.cursorY = std::min(s.cursorY, s.window.bottom - s.window.top + 1);
    s.shownWidth = cols;
    s.shownHeight = rows;
    s.shown.assign(cols * rows, Cell{' ', kUnknownAttr});
    s.dirty.assign(rows, 1);
    // The terminal has rewrapped or cut what it showed: start from blank.
    WriteOut("\x1b[0m\x1b[2J");
    s.termX = s.termY = 0;
    s.termAttr = -1;
}

// The last row that holds anything but the blanks the screen started with.
int LastUsedRow(Screen& s) {
    for (int y = s.shownHeight; y >= 1; --y) {
        for (int x = 1; x <= s.shownWidth; ++x) {
            if (!SameCell(CellAt(s, x, y), Cell{' ', kInitialAttr})) return y;
        }
    }
    return 0;
}

}  // namespace

void Init() {
    // Only a program that sets the console up has a terminal to give back.
    platform::SetRestoreHook(platform::RestoreStage::Screen, &Restore);
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (!isatty(STDOUT_FILENO)) {
        Reset(s, Output::Plain, kMinWidth, kMinHeight, 0, 0);
        return;
    }
    winsize size = TerminalSize();
    int cols = size.ws_col > 0 ? size.ws_col : kMinWidth;
    int rows = size.ws_row > 0 ? size.ws_row : kMinHeight;
    if (TooSmall(cols, rows)) {
        // A screen cut off would hide its questions; lines show them all.
        Reset(s, Output::Plain, kMinWidth, kMinHeight, 0, 0);
        GoPlainOnTerminal(s, "");
        return;
    }
    Reset(s, Output::Terminal, cols, rows, cols, rows);
    struct sigaction action {};
    action.sa_handler = &OnSizeChange;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    // What the terminal showed before moves up into its scrollback instead
    // of being overwritten; the screen then starts as the model does.
    std::string out = "\x1b[0m";
    AppendMove(out, 1, rows);
    out.append(rows, '\n');
    out += "\x1b[H";
    WriteOut(out);
    s.termX = s.termY = 1;
    if (!s.drawerStarted) {
        s.drawerStarted = true;
        std::thread(Drawer).detach();
    }
}

void InitForTest(int width, int height) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    Reset(s, Output::None, width, height, 0, 0);
}

int Width() {
    std::lock_guard lock(S().mutex);
    return S().width;
}

int Height() {
    std::lock_guard lock(S().mutex);
    return S().height;
}

bool IsTerminal() {
    std::lock_guard lock(S().mutex);
    return S().output == Output::Terminal;
}

void SetWindow(Window w) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (w.left < 1 || w.top < 1 || w.right > s.width || w.bottom > s.height || w.left > w.right ||
        w.top > w.bottom) {
        return;
    }
    EndPending(s, false);
    s.window = w;
    s.cursorX = s.cursorY = 1;
    Changed(s);
}

Window CurrentWindow() {
    std::lock_guard lock(S().mutex);
    return S().window;
}

void GotoXY(int x, int y) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (x < 1 || y < 1 || x > WindowWidth(s) || y > WindowHeight(s)) return;
    if (x == s.cursorX && y == s.cursorY) return;
    EndPending(s, false);
    s.cursorX = x;
    s.cursorY = y;
    Changed(s);
}

int WhereX() {
    std::lock_guard lock(S().mutex);
    return S().cursorX;
}

int WhereY() {
    std::lock_guard lock(S().mutex);
    return S().cursorY;
}

void TextColor(int fg) {
    std::lock_guard lock(S().mutex);
    S().attr = static_cast<unsigned char>((S().attr & 0xF0) | (fg & 0x0F));
}

void TextBackground(int bg) {
    std::lock_guard lock(S().mutex);
    S().attr = static_cast<unsigned char>((S().attr & 0x8F) | ((bg & 0x07) << 4));
}

int TextAttr() {
    std::lock_guard lock(S().mutex);
    return S().attr;
}

void SetTextAttr(int attr) {
    std::lock_guard lock(S().mutex);
    S().attr = static_cast<unsigned char>(attr);
}

void WriteDecoration(std::string_view text) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    for (char ch : text) PutChar(s, ch, true);
    Changed(s);
}

void Write(std::string_view text) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    for (char ch : text) PutChar(s, ch);
    Changed(s);
}

void WriteLn(std::string_view text) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    for (char ch : text) PutChar(s, ch);
    EndPending(s, true);
    NextRow(s);
    Changed(s);
}

void ClrScr() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    EndPending(s, false);
    for (int y = s.window.top; y <= s.window.bottom; ++y) {
        FillRow(s, y, s.window.left, s.window.right, Cell{' ', s.attr});
    }
    s.cursorX = s.cursorY = 1;
    Changed(s);
}

void PutText(int x, int y, int attr, std::string_view text) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (y < 1 || y > s.height) return;
    // Fields in the frame (a status indicator animated by another thread)
    // have no place in a transcript of lines: plain output leaves them out.
    for (size_t i = 0; i < text.size(); ++i) {
        int cx = x + static_cast<int>(i);
        if (cx < 1 || cx > s.width) continue;
        CellAt(s, cx, y) = Cell{Printable(text[i]), static_cast<unsigned char>(attr)};
    }
    MarkDirty(s, y);
    Changed(s);
}

void Flush() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    ShowPending(s);
    Draw(s);
}

void SetResizeHandler(ResizeHandler handler) {
    std::lock_guard lock(S().mutex);
    S().resizeHandler = handler;
}

void HandleResize() {
    if (!sizeChanged.exchange(false)) return;
    Screen& s = S();
    ResizeHandler handler = nullptr;
    Before before;
    {
        std::lock_guard lock(s.mutex);
        if (s.output != Output::Terminal) return;
        winsize size = TerminalSize();
        if (size.ws_col == 0 || (size.ws_col == s.width && size.ws_row == s.height)) return;
        if (TooSmall(size.ws_col, size.ws_row)) {
            // The model keeps its size, so the program's layout stays whole;
            // from now on it reaches the terminal as lines.
            std::string out = "\x1b[0m\x1b[?7h\x1b[2J\x1b[H";
            s.prepared = false;
            GoPlainOnTerminal(s, out);
            return;
        }
        before = Before{s.width, s.height, s.cells, s.window, s.cursorX, s.cursorY};
        Resize(s, size.ws_col, size.ws_row);
        handler = s.resizeHandler;
    }
    if (handler != nullptr) handler(before);
    Flush();
}

void PutCells(Window area, const std::vector<Cell>& cells) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    const int width = area.right - area.left + 1;
    for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right; ++x) {
            size_t i = static_cast<size_t>((y - area.top) * width + (x - area.left));
            if (i >= cells.size() || x < 1 || y < 1 || x > s.width || y > s.height) continue;
            CellAt(s, x, y) = cells[i];
        }
        if (y >= 1 && y <= s.height) MarkDirty(s, y);
    }
    Changed(s);
}

Cell At(int x, int y) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (x < 1 || y < 1 || x > s.width || y > s.height) return Cell{' ', 0};
    return CellAt(s, x, y);
}

std::string RowText(int y, int x1, int x2) {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (y < 1 || y > s.height) return "";
    if (x2 < 0 || x2 > s.width) x2 = s.width;
    std::string text;
    for (int x = std::max(x1, 1); x <= x2; ++x) text += CellAt(s, x, y).ch;
    return text;
}

void Restore() {
    Screen& s = S();
    std::lock_guard lock(s.mutex);
    if (s.output == Output::Plain) {
        EndPending(s, false);
        // Lines on a terminal changed nothing, but the terminal may have
        // been drawn on before it became too small.
        if (s.plainTerminal) WriteOut("\x1b[0m\x1b[?7h\x1b[?25h");
        return;
    }
    if (s.output != Output::Terminal || s.restored) return;
    Draw(s);
    if (!s.prepared) return;  // nothing drawn since the last restore
    std::string out = "\x1b[0m\x1b[?7h\x1b[?25h";
    int below = LastUsedRow(s) + 1;
    if (below <= s.shownHeight) {
        AppendMove(out, 1, below);
    } else {
        AppendMove(out, 1, s.shownHeight);
        out += "\n";
    }
    WriteOut(out);
    s.prepared = false;
    s.restored = true;
    s.termX = s.termY = 0;
    s.termAttr = -1;
}

}  // namespace con
