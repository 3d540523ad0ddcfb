// The robot's framed screen: regions, frame, fields and counters.
//
// Every region selection makes that region the console's current output
// window (cursor at its top-left). ScreenMutex guards window changes and
// each run of the fetcher; the index writer thread updates its field with
// con::PutText, which never touches the window or the cursor. The region
// selections and the counters take ScreenMutex themselves: never call them
// while holding it, and never hold it while waiting for a key.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace trawler {

extern std::mutex ScreenMutex;

void DrawScreen();
void SelectFullScreen();
void SelectBannerLine();
void SelectLogPanel();
void SelectLogPanelBottom();
void SelectStatusPanel();
void SelectStatusPanelBottom();
void SelectProgressPanel();
void ClearMessageArea();

void ShowBanner();
// The rule under the site dialog's question: 80 columns in light blue,
// then a line end; frame drawing, so no line of a transcript.
void WriteDialogRule();
void ShowTaskNumber(int n);
void SetStatusCaption(int colour, std::string_view text);
void CountObjectGot();
void CountObjectSkipped();

}  // namespace trawler
