// Between program launch and the signal watcher: the watcher asks a running
// child to stop.
#pragma once

namespace platform {

// Sends SIGTERM to the child that RunProgram waits for, if any.
void StopRunningChild();

}  // namespace platform
