// The robot's framed screen. The layout is made for 80 columns; the height
// follows the screen, so a taller terminal gets a taller LogPanel.
#include "trawler/panels.h"

#include <string>

#include "common/routines.h"
#include "platform/console.h"
#include "trawler/state.h"

namespace trawler {

std::mutex ScreenMutex;

namespace {

const std::string kTopLine = con::kTopLeft + std::string(78, con::kHLine) + con::kTopRight;
// One column short of the top line: its corner stands in column 79, so that
// writing it on the screen's last row never scrolls the screen.
const std::string kBottomLine = con::kBottomLeft + std::string(77, con::kHLine) + con::kBottomRight;
const std::string kSeparatorLine = con::kTeeRight + std::string(78, con::kHLine) + con::kTeeLeft;
const std::string kCaptionEraser(20, con::kHLine);

constexpr int kCaptionColumn = 11;
constexpr int kCaptionWidth = 20;

// The console keeps its size from start-up to the end, so the full-screen
// window (and every region computed from it) is read from it whenever needed.
int W() { return con::Width(); }
int H() { return con::Height(); }
con::Window FullScreen() { return {1, 1, W(), H()}; }

con::Window LogPanel() { return {2, 12, W() - 1, H() - 6}; }
con::Window StatusPanel() { return {2, H() - 4, W() - 14, H() - 1}; }
con::Window ProgressPanel() { return {W() - 11, H() - 4, W() - 1, H()}; }
con::Window MessageArea() { return {1, 4, W(), 10}; }

// A window change that the index writer must not see half done.
void ChooseGuarded(const con::Window& w) {
    std::lock_guard<std::mutex> lock(ScreenMutex);
    con::SetWindow(w);
}

void WriteAt(int x, int y, int colour, std::string_view text) {
    con::GotoXY(x, y);
    common::WriteColor(colour, text);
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

}  // namespace

void SelectFullScreen() { con::SetWindow(FullScreen()); }

void SelectBannerLine() { con::SetWindow({2, 2, W() - 1, 3}); }

void SelectLogPanel() { ChooseGuarded(LogPanel()); }

void SelectLogPanelBottom() {
    SelectLogPanel();
    con::GotoXY(1, LogPanel().bottom - LogPanel().top + 1);
}

void SelectStatusPanel() { ChooseGuarded(StatusPanel()); }

void SelectStatusPanelBottom() {
    SelectStatusPanel();
    con::GotoXY(1, StatusPanel().bottom - StatusPanel().top + 1);
}

void SelectProgressPanel() { ChooseGuarded(ProgressPanel()); }

void ClearMessageArea() {
    ChooseGuarded(MessageArea());
    con::ClrScr();
}

void DrawScreen() {
    SelectFullScreen();
    const int w = W();
    const int h = H();
    const std::string bar(1, con::kVLine);

    WriteAt(1, 1, con::LightBlue, kTopLine);
    WriteAt(1, 2, con::LightBlue, bar);
    WriteAt(w, 2, con::LightBlue, bar);
    WriteAt(1, 3, con::LightBlue, kBottomLine);
    WriteAt(3, 3, con::Yellow, "Messages from Pullpage");
    WriteAt(56, 3, con::Yellow, "q=quit");

    WriteAt(1, 11, con::LightBlue, kTopLine);
    for (int r = 12; r <= h - 1; ++r) {
        WriteAt(1, r, con::LightBlue, bar);
        WriteAt(w, r, con::LightBlue, bar);
    }
    WriteAt(1, h, con::LightBlue, kBottomLine);
    WriteAt(3, 11, con::Yellow, "Logfile");
    WriteAt(11, 11, con::Yellow, "Task ");
    WriteAt(16, 11, con::Yellow, "?");
    WriteAt(56, 11, con::Yellow, "NDX-Cache status: ");
    WriteAt(74, 11, con::LightGreen, "SAVE ");

    WriteAt(1, h - 5, con::LightBlue, kSeparatorLine);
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

void CountObjectGot() {
    RunCounters& counters = Counters();
    ++counters.ObjectsGot;
    WriteProgressLine(3, "Obj. : ", counters.ObjectsGot);
}

void CountObjectSkipped() {
    RunCounters& counters = Counters();
    ++counters.ObjectsSkipped;
    WriteProgressLine(4, "Skip : ", counters.ObjectsSkipped);
}

}  // namespace trawler
