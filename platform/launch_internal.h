// Between program launch and the signal watcher: the watcher asks the
// running children to stop with StopRunningChild (launch.h).
#pragma once

#include "platform/launch.h"
