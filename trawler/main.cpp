// trawler: mirrors one configured web site onto the local disk.
#include "platform/signals.h"
#include "trawler/run.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked
    // signals and only the watcher sees them.
    platform::InstallSignalHandling();
    return trawler::TrawlerMain(argc, argv);
}
