// How a run learns that it is to end before its walk is done. The crawl
// looks at its safe points (before a fetch, after one, after a key) and
// returns; the exit code travels up to the program's main, where the one
// end of the run takes over.
#pragma once

#include <optional>

namespace trawler {

struct Run;

// The exit code of an end asked for; empty while the run goes on.
// A halt is 0, the end of keyboard input 1, a signal 128 + its number, a
// failed write its error number (112 for a full disk).
using Stop = std::optional<int>;

// The end asked for from outside the crawl's own questions: a signal, the
// end of keyboard input, a write that failed (named once on the screen and
// in the log). Once asked, it stays asked. Main thread only.
Stop StopAsked(Run& run);

}  // namespace trawler
