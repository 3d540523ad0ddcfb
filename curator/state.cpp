#include "curator/state.h"

namespace curator {

RunState run;

}  // namespace curator
