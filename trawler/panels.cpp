// The robot's framed screen. Frame and regions follow the screen's size:
// a wider screen gets wider lines and panels, a taller one a taller
// LogPanel; the fields in the frame lines keep their columns. The frame is
// decoration: a transcript of plain lines holds only the panels' text.
#include "trawler/panels.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/routines.h"
#include "platform/console.h"
#include "trawler/state.h"

namespace trawler {

namespace {

std::string TopLine(int w) {
    return con::kTopLeft + std::string(w - 2, con::kHLine) + con::kTopRight;
}
// One column short of the top line: its corner stands in column W-1, so
// that writing it on the screen's last row never scrolls the screen.
std::string BottomLine(int w) {
    return con::kBottomLeft + std::string(w - 3, con::kHLine) + con::kBottomRight;
}
std::string SeparatorLine(int w) {
    return con::kTeeRight + std::string(w - 2, con::kHLine) + con::kTeeLeft;
}
const std::string kCaptionEraser(20, con::kHLine);

constexpr int kCaptionColumn = 11;
constexpr int kCaptionWidth = 20;

// The console's size changes only when the screen is laid out again
// (Relayout), so the full-screen window and every region computed from it
// are read from it whenever needed.
int W() { return con::Width(); }
int H() { return con::Height(); }
con::Window FullScreen() { return {1, 1, W(), H()}; }

con::Window LogPanelOf(int w, int h) { return {2, 12, w - 1, h - 6}; }
con::Window StatusPanelOf(int w, int h) { return {2, h - 4, w - 14, h - 1}; }
con::Window ProgressPanelOf(int w, int h) { return {w - 11, h - 4, w - 1, h}; }
con::Window MessageAreaOf(int w) { return {1, 4, w, 10}; }
con::Window BannerLineOf(int w) { return {2, 2, w - 1, 3}; }

con::Window LogPanel() { return LogPanelOf(W(), H()); }
con::Window StatusPanel() { return StatusPanelOf(W(), H()); }
con::Window ProgressPanel() { return ProgressPanelOf(W(), H()); }
con::Window MessageArea() { return MessageAreaOf(W()); }

// Frame drawing, in the full-screen window: the colours afterwards are
// those of a coloured write (the previous foreground on blue).
void WriteAt(int x, int y, int colour, std::string_view text) {
    con::GotoXY(x, y);
    int attr = con::TextAttr();
    con::TextColor(colour);
    con::WriteDecoration(text);
    con::TextColor(attr & 0x0F);
    con::TextBackground(con::Blue);
}

void WriteProgressLine(int line, std::string_view label, int32_t value) {
    con::Window remembered = con::CurrentWindow();
    SelectProgressPanel();
    con::GotoXY(1, line);
    con::Write(std::string(label) + std::to_string(value));
    // The panel's window reaches down onto the frame's bottom row, so the
    // line end after the fourth line lands there instead of scrolling. A
    // number long enough to fill the line has already moved the cursor
    // onto that row; ending the line then would scroll the frame away.
    const con::Window panel = ProgressPanel();
    if (con::WhereY() < panel.bottom - panel.top + 1) con::WriteLn();
    con::SetWindow(remembered);
}

// Moves a rectangle of the screen before a change of size to its new place.
void Carry(const con::Before& before, con::Window from, int toX, int toY) {
    if (from.left > from.right || from.top > from.bottom) return;
    std::vector<con::Cell> cells;
    for (int y = from.top; y <= from.bottom; ++y) {
        for (int x = from.left; x <= from.right; ++x) cells.push_back(before.At(x, y));
    }
    con::PutCells({toX, toY, toX + from.right - from.left, toY + from.bottom - from.top}, cells);
}

// The regions as they stand for a screen of w x h, paired with the
// selection that chooses them.
struct Region {
    con::Window (*of)(int w, int h);
    void (*select)();
    bool scrolls;  // the LogPanel: loses its oldest rows when it gets lower
};

con::Window LogPanelSized(int w, int h) { return LogPanelOf(w, h); }
con::Window StatusPanelSized(int w, int h) { return StatusPanelOf(w, h); }
con::Window ProgressPanelSized(int w, int h) { return ProgressPanelOf(w, h); }
con::Window MessageAreaSized(int w, int) { return MessageAreaOf(w); }
con::Window BannerLineSized(int w, int) { return BannerLineOf(w); }
con::Window FullScreenSized(int w, int h) { return {1, 1, w, h}; }

void ChooseMessageArea() { con::SetWindow(MessageArea()); }

const Region kRegions[] = {
    {&LogPanelSized, &SelectLogPanel, true},
    {&StatusPanelSized, &SelectStatusPanel, false},
    {&ProgressPanelSized, &SelectProgressPanel, false},
    {&MessageAreaSized, &ChooseMessageArea, false},
    {&BannerLineSized, &SelectBannerLine, false},
    {&FullScreenSized, &SelectFullScreen, false},
};

// The terminal changed its size: the frame is drawn for the new one and
// every region's text moves with its region, and the region being written
// to stays current, its cursor on the same text. A lower LogPanel keeps its
// newest rows, as if it had scrolled.
void Relayout(const con::Before& before) {
    const int ow = before.width, oh = before.height;
    const int w = W(), h = H();
    const int attr = con::TextAttr();
    SelectFullScreen();
    con::TextBackground(con::Blue);
    con::ClrScr();
    DrawScreen();

    const int keep = std::min(ow, w);  // columns that fit in both
    Carry(before, {2, 2, keep - 1, 2}, 2, 2);
    Carry(before, {1, 4, keep, 10}, 1, 4);
    Carry(before, {2, 11, 78, 11}, 2, 11);  // task number and cache status
    Carry(before, {kCaptionColumn, oh - 5, kCaptionColumn + kCaptionWidth - 1, oh - 5},
          kCaptionColumn, h - 5);
    // Rows of the LogPanel in use: up to its last row with text, or its
    // cursor's when it is being written to.
    int logUsed = before.window == LogPanelOf(ow, oh) ? before.cursorY : 0;
    for (int r = 12; r <= oh - 6; ++r) {
        for (int c = 2; c <= ow - 1; ++c) {
            if (before.At(c, r).ch != ' ') logUsed = std::max(logUsed, r - 11);
        }
    }
    const int logScrolled = std::max(0, logUsed - (h - 17));
    Carry(before, {2, 12 + logScrolled, keep - 1, std::min(oh - 6, 12 + logScrolled + h - 18)}, 2,
          12);
    Carry(before, {2, oh - 4, keep - 14, oh - 1}, 2, h - 4);
    Carry(before, {ow - 11, oh - 4, ow - 1, oh - 1}, w - 11, h - 4);

    int x = before.cursorX, y = before.cursorY;
    void (*select)() = &SelectFullScreen;
    for (const Region& region : kRegions) {
        if (!(region.of(ow, oh) == before.window)) continue;
        select = region.select;
        if (region.scrolls) y -= logScrolled;
        break;
    }
    select();
    const con::Window now = con::CurrentWindow();
    x = std::clamp(x, 1, now.right - now.left + 1);
    y = std::clamp(y, 1, now.bottom - now.top + 1);
    con::GotoXY(x, y);
    con::SetTextAttr(attr);
}

}  // namespace

void SelectFullScreen() { con::SetWindow(FullScreen()); }

void SelectBannerLine() { con::SetWindow(BannerLineOf(W())); }

void SelectLogPanel() { con::SetWindow(LogPanel()); }

void SelectLogPanelBottom() {
    SelectLogPanel();
    con::GotoXY(1, LogPanel().bottom - LogPanel().top + 1);
}

void SelectStatusPanel() { con::SetWindow(StatusPanel()); }

void SelectStatusPanelBottom() {
    SelectStatusPanel();
    con::GotoXY(1, StatusPanel().bottom - StatusPanel().top + 1);
}

void SelectProgressPanel() { con::SetWindow(ProgressPanel()); }

void ClearMessageArea() {
    con::SetWindow(MessageArea());
    con::ClrScr();
}

void DrawScreen() {
    con::SetResizeHandler(&Relayout);
    SelectFullScreen();
    const int w = W();
    const int h = H();
    const std::string bar(1, con::kVLine);

    WriteAt(1, 1, con::LightBlue, TopLine(w));
    WriteAt(1, 2, con::LightBlue, bar);
    WriteAt(w, 2, con::LightBlue, bar);
    WriteAt(1, 3, con::LightBlue, BottomLine(w));
    WriteAt(3, 3, con::Yellow, "Messages from Pullpage");
    WriteAt(56, 3, con::Yellow, "q=quit");

    WriteAt(1, 11, con::LightBlue, TopLine(w));
    for (int r = 12; r <= h - 1; ++r) {
        WriteAt(1, r, con::LightBlue, bar);
        WriteAt(w, r, con::LightBlue, bar);
    }
    WriteAt(1, h, con::LightBlue, BottomLine(w));
    WriteAt(3, 11, con::Yellow, "Logfile");
    WriteAt(11, 11, con::Yellow, "Task ");
    WriteAt(16, 11, con::Yellow, "?");
    WriteAt(56, 11, con::Yellow, "NDX-Cache status: ");
    WriteAt(74, 11, con::LightGreen, "SAVE ");

    WriteAt(1, h - 5, con::LightBlue, SeparatorLine(w));
    WriteAt(3, h - 5, con::Yellow, "Status");
    WriteAt(w - 13, h - 5, con::LightBlue, std::string(1, con::kTeeDown));
    for (int r = h - 4; r <= h - 1; ++r) WriteAt(w - 13, r, con::LightBlue, bar);
    WriteAt(w - 13, h, con::LightBlue, std::string(1, con::kTeeUp));
    WriteAt(w - 11, h - 5, con::Yellow, "Progress");
}

void ShowBanner() {
    SelectBannerLine();
    con::TextColor(con::Yellow);
    common::WriteColor(con::LightRed, "Trawler version: ");
    con::Write(kVersion);
}

void WriteDialogRule() {
    int attr = con::TextAttr();
    con::TextColor(con::LightBlue);
    con::WriteDecoration(std::string(80, con::kHLine));
    con::WriteLn();
    con::TextColor(attr & 0x0F);
    con::TextBackground(con::Blue);
}

void ShowTaskNumber(int n) {
    con::Window remembered = con::CurrentWindow();
    SelectFullScreen();
    WriteAt(16, 11, con::Yellow, std::to_string(n));
    con::SetWindow(remembered);
}

void SetStatusCaption(int colour, std::string_view text) {
    con::Window remembered = con::CurrentWindow();
    const int x = con::WhereX();
    const int y = con::WhereY();
    text = text.substr(0, kCaptionWidth);
    SelectFullScreen();
    if (text.empty())
        WriteAt(kCaptionColumn, H() - 5, con::LightBlue, kCaptionEraser);
    else
        WriteAt(kCaptionColumn, H() - 5, colour, text);
    con::SetWindow(remembered);
    con::GotoXY(x, y);
}

void CountObjectGot(RunCounters& counters) {
    ++counters.ObjectsGot;
    WriteProgressLine(3, "Obj. : ", counters.ObjectsGot);
}

void CountObjectSkipped(RunCounters& counters) {
    ++counters.ObjectsSkipped;
    WriteProgressLine(4, "Skip : ", counters.ObjectsSkipped);
}

}  // namespace trawler
