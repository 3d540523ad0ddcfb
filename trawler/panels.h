// The robot's framed screen: regions, frame, fields and counters.
//
// Every region selection makes that region the console's current output
// window (cursor at its top-left).
//
// Threads: the console serialises each of its calls itself. Only the main
// thread selects regions, moves the cursor, writes into windows and runs
// the fetcher. The index writer thread draws nothing but its field, with
// con::PutText, which neither reads nor moves the window, the cursor or the
// colours. So no lock beyond the console's own is needed, and a fetch of
// any length never holds up the writer's indicator or its write-back.
#pragma once

#include <cstdint>
#include <string_view>

#include "trawler/state.h"

namespace trawler {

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
void CountObjectGot(RunCounters& counters);
void CountObjectSkipped(RunCounters& counters);

}  // namespace trawler
