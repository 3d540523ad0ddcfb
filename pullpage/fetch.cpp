#include "pullpage/fetch.h"

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/version.h"

namespace pullpage {

namespace {

constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file's name, for the signal handler: a fetch that is
// interrupted must not leave it behind either.
char gTempPath[4096];
sigset_t gUnguarded;

void RemoveTempAndDie(int sig) {
    if (gTempPath[0]) unlink(gTempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

// A signal between the file's creation and the guard would leave the
// file behind: the signals wait until the guard knows its name.
void BlockSignals() {
    sigset_t guarded;
    sigemptyset(&guarded);
    for (int sig : kGuardedSignals) sigaddset(&guarded, sig);
    sigprocmask(SIG_BLOCK, &guarded, &gUnguarded);
}

void GuardTempFile(const char* path) {
    snprintf(gTempPath, sizeof gTempPath, "%s", path);
    if (gTempPath[0]) {
        struct sigaction sa {};
        sa.sa_handler = RemoveTempAndDie;
        sigemptyset(&sa.sa_mask);
        for (int sig : kGuardedSignals) sigaction(sig, &sa, nullptr);
    }
    sigprocmask(SIG_SETMASK, &gUnguarded, nullptr);
}

void ReleaseTempFile() {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kGuardedSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    gTempPath[0] = '\0';
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

int Fetch(const Options& options) {
    if (!StartTransferLibrary()) {
        fprintf(stderr, "pullpage: %s: cannot start\n", options.url.c_str());
        return CURLE_FAILED_INIT;
    }
    SessionSettings settings;
    settings.userAgent = std::string("pullpage/") + platform::kToolsVersion;
    settings.timeoutSeconds = options.timeoutSeconds;
    settings.watch = TempFileWatch{BlockSignals, GuardTempFile, ReleaseTempFile};
    SessionHandle session = OpenSession(std::move(settings));
    if (!session) {
        fprintf(stderr, "pullpage: %s: cannot start\n", options.url.c_str());
        return CURLE_FAILED_INIT;
    }
    std::string line;
    const int code = Transfer(*session, options.url, options.file,
                              [&line](std::string_view text) { line = text; });
    session.reset();
    fprintf(code == kExitOk ? stdout : stderr, "%s\n", line.c_str());
    return code;
}

}  // namespace pullpage
