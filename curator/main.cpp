// curator: maintains the site configuration file and the object databases.
#include <string>
#include <vector>

#include "curator/shell.h"
#include "curator/state.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/lifecycle.h"
#include "platform/signals.h"

// Every end of a session comes back here: the dialog the user left, a
// signal or the end of keyboard input (taken as results, so that they too
// return through the dialogs), and a file that failed, reported here.
int main(int argc, char** argv) {
    platform::InstallSignalHandling();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (curator::ShowLongOption(args)) platform::Exit(0);
    platform::TakeEndsAsResults();
    con::Init();
    kbd::Init();
    curator::RunState run;
    const curator::End end = curator::RunCurator(run, args);
    curator::CloseFiles(run);
    if (end.failure) platform::ReportRuntimeError(end.failure);
    platform::Exit(end.code);
}
