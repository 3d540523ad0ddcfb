// The one instance of the run-wide state.
#include "trawler/state.h"

namespace trawler {

RunState run;

}  // namespace trawler
