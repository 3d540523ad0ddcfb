#include "pullpage/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fd.h"
#include "platform/version.h"
#include "pullpage/urlpath.h"

namespace pullpage {

namespace {

// The run-wide state of one transfer.
struct Transfer {
    platform::Fd fd;  // the temporary file
    std::string tempPath;
    curl_off_t bytes = 0;    // body bytes written
    int writeErrno = 0;      // set when writing the temporary file failed
    std::string statusLine;  // the last response's status line
};

// The temporary file's name, for the signal handler: a fetch that is
// interrupted must not leave it behind either.
char gTempPath[4096];

void RemoveTempAndDie(int sig) {
    if (gTempPath[0]) unlink(gTempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

void GuardTempFile(const std::string& path) {
    snprintf(gTempPath, sizeof gTempPath, "%s", path.c_str());
    struct sigaction sa {};
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

void ReleaseTempFile() {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    gTempPath[0] = '\0';
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string DirectoryOf(const std::string& file) {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

// mkstemp creates the file with mode 0600; the finished file gets the
// permissions any other new file would get.
void GiveUsualMode(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * count;
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(t->fd.Get(), data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            t->writeErrno = n < 0 ? errno : ENOSPC;
            return 0;  // makes the transfer fail with a write error
        }
        done += static_cast<size_t>(n);
    }
    t->bytes += static_cast<curl_off_t>(len);
    return len;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * count;
    if (len >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        t->statusLine.assign(data, len);
        while (!t->statusLine.empty() &&
               (t->statusLine.back() == '\r' || t->statusLine.back() == '\n'))
            t->statusLine.pop_back();
    }
    return len;
}

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

void SetUp(CURL* curl, const Options& options, const std::string& url, Transfer& t,
           char* errorText) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // "No byte for 60 s": less than one byte a second over a minute.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeoutSeconds);
    const std::string agent = std::string("pullpage/") + platform::kToolsVersion;
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
}

int Fail(const Options& options, Transfer& t, int code, const std::string& why) {
    t.fd.Reset();
    if (!t.tempPath.empty()) unlink(t.tempPath.c_str());
    ReleaseTempFile();
    fprintf(stderr, "pullpage: %s: %s\n", options.url.c_str(), why.c_str());
    return code;
}

}  // namespace

int Fetch(const Options& options) {
    Transfer t;
    std::string tempPattern = DirectoryOf(options.file) + "/.pullpage-XXXXXX";
    // A signal between the file's creation and the guard would leave the
    // file behind: the signals wait until the guard knows its name.
    sigset_t guarded, unguarded;
    sigemptyset(&guarded);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&guarded, sig);
    sigprocmask(SIG_BLOCK, &guarded, &unguarded);
    t.fd.Reset(mkostemp(tempPattern.data(), O_CLOEXEC));
    const int createErrno = errno;
    if (t.fd) {
        t.tempPath = tempPattern;
        GuardTempFile(t.tempPath);
    }
    sigprocmask(SIG_SETMASK, &unguarded, nullptr);
    if (!t.fd)
        return Fail(
            options, t, kExitWriteError,
            "cannot create a temporary file for " + options.file + ": " + strerror(createErrno));
    GiveUsualMode(t.fd.Get());

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return Fail(options, t, CURLE_FAILED_INIT, "cannot start");
    EasyHandle curl(curl_easy_init());
    if (!curl) return Fail(options, t, CURLE_FAILED_INIT, "cannot start");
    char errorText[CURL_ERROR_SIZE] = "";
    std::string url = EncodeUrlPath(options.url);
    SetUp(curl.get(), options, url, t, errorText);

    CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_off_t micros = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl.get(), CURLINFO_TOTAL_TIME_T, &micros);
    curl.reset();  // the connection goes before the files are settled

    if (result == CURLE_HTTP_RETURNED_ERROR)
        return Fail(options, t, kExitHttpError, t.statusLine.empty() ? errorText : t.statusLine);
    if (result == CURLE_WRITE_ERROR && t.writeErrno != 0)
        return Fail(options, t, CURLE_WRITE_ERROR,
                    "cannot write " + t.tempPath + ": " + strerror(t.writeErrno));
    if (result != CURLE_OK)
        return Fail(options, t, result, errorText[0] ? errorText : curl_easy_strerror(result));
    // Only a 2xx answer is a document; a 3xx that was not followed (no
    // Location, 304) is no body either.
    if (status < 200 || status > 299)
        return Fail(options, t, kExitHttpError,
                    t.statusLine.empty() ? "status " + std::to_string(status) : t.statusLine);
    if (int err = t.fd.Close(); err != 0) {
        return Fail(options, t, kExitWriteError,
                    "cannot write " + t.tempPath + ": " + strerror(err));
    }
    if (rename(t.tempPath.c_str(), options.file.c_str()) != 0)
        return Fail(options, t, kExitWriteError,
                    "cannot write " + options.file + ": " + strerror(errno));
    ReleaseTempFile();

    printf("%s -> %s: %ld, %lld bytes, %lld ms\n", options.url.c_str(), options.file.c_str(),
           status, static_cast<long long>(t.bytes), static_cast<long long>(micros / 1000));
    return kExitOk;
}

}  // namespace pullpage
