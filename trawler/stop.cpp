// The ends a run meets between its own questions.
#include "trawler/stop.h"

#include "platform/lifecycle.h"
#include "trawler/state.h"
#include "trawler/writefail.h"

namespace trawler {

Stop StopAsked(Run& run) {
    // A signal that came with the failed write still ends the run as a
    // signal; the write failure is told either way.
    const int asked = platform::EndAsked();
    const Stop written = run.failedWrites.Tell(run.log);
    if (asked != 0) return asked;
    return written;
}

}  // namespace trawler
