// curator: maintains the site configuration file and the object databases.
#include <string>
#include <vector>

#include "curator/shell.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    platform::InstallSignalHandling();
    const std::vector<std::string> args(argv + 1, argv + argc);
    curator::ShowLongOption(args);
    con::Init();
    kbd::Init();
    curator::RunCurator(args);
}
