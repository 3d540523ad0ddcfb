// pullpage: the fetcher the robot starts once per object. Kept to libcurl
// and stdio so that starting it costs little.

#include <cstdio>

#include "pullpage/cmdline.h"
#include "pullpage/fetch.h"

#ifndef PULLPAGE_VERSION
#define PULLPAGE_VERSION "0.75"
#endif

int main(int argc, char** argv) {
    using namespace pullpage;
    Options options = ParseCommandLine(argc, argv);
    switch (options.action) {
    case Action::Help:
        fputs(kHelpText, stdout);
        return kExitOk;
    case Action::Version:
        fputs("pullpage " PULLPAGE_VERSION "\n", stdout);
        return kExitOk;
    case Action::Usage:
        fputs(kUsageLine, stderr);
        return kExitUsage;
    case Action::Fetch:
        break;
    }
    return Fetch(options);
}
