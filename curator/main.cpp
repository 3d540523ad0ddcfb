// curator: maintains the site configuration file and the object databases.
#include <string>
#include <vector>

#include "curator/shell.h"
#include "curator/state.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/lifecycle.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    platform::InstallSignalHandling();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (curator::ShowLongOption(args)) platform::Exit(0);
    con::Init();
    kbd::Init();
    curator::RunState run;
    const curator::End end = curator::RunCurator(run, args);
    curator::CloseFiles(run);
    platform::Exit(end.code);
}
