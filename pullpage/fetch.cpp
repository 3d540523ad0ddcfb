#include "pullpage/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

// Writes the report beside its place and renames it there, with the
// guarded signals held back meanwhile, so that the caller finds the whole
// report or none and no half-written file stays behind.
void WriteReport(const std::string& name, const TransferReport& report) {
    const std::string text = FormatReport(report);
    BlockSignals();
    const size_t slash = name.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string(".") : name.substr(0, slash)) +
                       "/.pullpage-report-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    if (fd >= 0 && close(fd) != 0) written = false;
    if (written && rename(temp.c_str(), name.c_str()) != 0) written = false;
    const int err = errno;
    if (!written && fd >= 0) unlink(temp.c_str());
    sigprocmask(SIG_SETMASK, &gUnguarded, nullptr);
    if (!written)
        fprintf(stderr, "pullpage: cannot write the report %s: %s\n", name.c_str(),
                ErrorText(err).c_str());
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
    settings.idleSeconds = options.idleSeconds;
    settings.retries = options.retries;
    settings.maxSize = options.maxSize;
    settings.watch = TempFileWatch{BlockSignals, GuardTempFile, ReleaseTempFile};
    SessionHandle session = OpenSession(std::move(settings));
    if (!session) {
        fprintf(stderr, "pullpage: %s: cannot start\n", options.url.c_str());
        return CURLE_FAILED_INIT;
    }
    // Each line is told at once: the tries again and a failure on the
    // error output, the result of a fetch that worked (the one line not
    // naming the fetcher first) on the standard output.
    const TransferReport report = Transfer(
        *session, options.url, options.file,
        [](std::string_view text) {
            FILE* stream = text.starts_with("pullpage: ") ? stderr : stdout;
            fprintf(stream, "%.*s\n", static_cast<int>(text.size()), text.data());
            fflush(stream);
        },
        Conditions{options.ifModifiedSince, options.ifNoneMatch});
    session.reset();
    if (!options.report.empty()) WriteReport(options.report, report);
    return report.code;
}

}  // namespace pullpage
