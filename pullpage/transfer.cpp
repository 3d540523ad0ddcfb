#include "pullpage/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fd.h"
#include "pullpage/urlpath.h"

namespace pullpage {

struct Session {
    CURL* curl = nullptr;
    SessionSettings settings;
};

void SessionClose::operator()(Session* session) const {
    if (session->curl) curl_easy_cleanup(session->curl);
    delete session;
}

namespace {

// What one transfer has written so far.
struct Body {
    platform::Fd fd;  // the temporary file
    std::string tempPath;
    curl_off_t bytes = 0;    // body bytes written
    int writeErrno = 0;      // set when writing the temporary file failed
    std::string statusLine;  // the last response's status line
};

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
    auto* t = static_cast<Body*>(user);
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
    auto* t = static_cast<Body*>(user);
    size_t len = size * count;
    if (len >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        t->statusLine.assign(data, len);
        while (!t->statusLine.empty() &&
               (t->statusLine.back() == '\r' || t->statusLine.back() == '\n'))
            t->statusLine.pop_back();
    }
    return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* settings = static_cast<const SessionSettings*>(user);
    return settings->stop() ? 1 : 0;
}

// The certificate authorities: the bundle the environment names, as
// other tools on this system take it, else the library's own default.
const char* CertificateBundle() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

// The options every transfer of a session shares; the handle keeps them
// from one transfer to the next.
void SetUpSession(Session& s) {
    CURL* curl = s.curl;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // "No byte for 60 s": less than one byte a second over a minute.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.settings.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, s.settings.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (const char* bundle = CertificateBundle()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    if (s.settings.share) curl_easy_setopt(curl, CURLOPT_SHARE, s.settings.share);
    if (s.settings.stop) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s.settings);
    }
}

void Released(const Session& s) {
    if (s.settings.watch.released) s.settings.watch.released();
}

int Fail(const Session& s, const std::string& url, Body& t, int code, const std::string& why,
         const std::function<void(std::string_view line)>& onLine) {
    t.fd.Reset();
    if (!t.tempPath.empty()) unlink(t.tempPath.c_str());
    Released(s);
    onLine("pullpage: " + url + ": " + why);
    return code;
}

}  // namespace

bool StartTransferLibrary() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

SessionHandle OpenSession(SessionSettings settings) {
    SessionHandle session(new Session{nullptr, std::move(settings)});
    session->curl = curl_easy_init();
    if (!session->curl) return nullptr;
    SetUpSession(*session);
    return session;
}

int Transfer(Session& session, const std::string& url, const std::string& file,
             const std::function<void(std::string_view line)>& onLine) {
    const TempFileWatch& watch = session.settings.watch;
    Body t;
    std::string tempPattern = DirectoryOf(file) + "/.pullpage-XXXXXX";
    if (watch.creating) watch.creating();
    t.fd.Reset(mkostemp(tempPattern.data(), O_CLOEXEC));
    const int createErrno = errno;
    if (t.fd) t.tempPath = tempPattern;
    if (watch.made) watch.made(t.tempPath.c_str());
    if (!t.fd)
        return Fail(session, url, t, kExitWriteError,
                    "cannot create a temporary file for " + file + ": " + strerror(createErrno),
                    onLine);
    GiveUsualMode(t.fd.Get());

    CURL* curl = session.curl;
    char errorText[CURL_ERROR_SIZE] = "";
    const std::string sent = EncodeUrlPath(url);
    curl_easy_setopt(curl, CURLOPT_URL, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);

    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_off_t micros = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros);
    // Nothing of this transfer may stay in the handle that outlives it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);

    if (result == CURLE_HTTP_RETURNED_ERROR)
        return Fail(session, url, t, kExitHttpError,
                    t.statusLine.empty() ? errorText : t.statusLine, onLine);
    if (result == CURLE_WRITE_ERROR && t.writeErrno != 0)
        return Fail(session, url, t, CURLE_WRITE_ERROR,
                    "cannot write " + t.tempPath + ": " + strerror(t.writeErrno), onLine);
    if (result != CURLE_OK)
        return Fail(session, url, t, result, errorText[0] ? errorText : curl_easy_strerror(result),
                    onLine);
    // Only a 2xx answer is a document; a 3xx that was not followed (no
    // Location, 304) is no body either.
    if (status < 200 || status > 299)
        return Fail(session, url, t, kExitHttpError,
                    t.statusLine.empty() ? "status " + std::to_string(status) : t.statusLine,
                    onLine);
    if (int err = t.fd.Close(); err != 0)
        return Fail(session, url, t, kExitWriteError,
                    "cannot write " + t.tempPath + ": " + strerror(err), onLine);
    if (rename(t.tempPath.c_str(), file.c_str()) != 0)
        return Fail(session, url, t, kExitWriteError,
                    "cannot write " + file + ": " + strerror(errno), onLine);
    Released(session);

    onLine(url + " -> " + file + ": " + std::to_string(status) + ", " + std::to_string(t.bytes) +
           " bytes, " + std::to_string(micros / 1000) + " ms");
    return kExitOk;
}

}  // namespace pullpage
