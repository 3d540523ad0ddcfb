// pullpage: the fetcher the robot starts once per object. Kept to libcurl
// and stdio so that starting it costs little.

#include <cstdio>

#include "platform/longoptions.h"
#include "platform/version.h"
#include "pullpage/cmdline.h"
#include "pullpage/fetch.h"

int main(int argc, char** argv) {
    using namespace pullpage;
    const platform::ProgramText program{"pullpage", platform::kToolsVersion, kHelpText};
    Options options = ParseCommandLine(argc, argv);
    switch (options.action) {
        case Action::Help:
            platform::WriteHelp(program);
            return kExitOk;
        case Action::Version:
            platform::WriteVersion(program);
            return kExitOk;
        case Action::Usage:
            fputs(kUsageLine, stderr);
            return kExitUsage;
        case Action::Fetch:
            break;
    }
    return Fetch(options);
}
