// trawler: mirrors one configured web site onto the local disk.
#include "platform/lifecycle.h"
#include "platform/signals.h"
#include "trawler/run.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked
    // signals and only the watcher sees them.
    platform::InstallSignalHandling();
    // The one way out: the terminal is put back and open files flushed
    // whatever the run left running.
    platform::Exit(trawler::TrawlerMain(argc, argv));
}
