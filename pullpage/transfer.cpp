#include "pullpage/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

constexpr int kMaxRedirects = 10;
constexpr int kLongestWait = 60;
// Connections kept open for sessions sharing one cache: more than the
// robot ever runs at once.
constexpr long kSharedConnections = 64;

// What one transfer has written so far, and the headers of the answer
// being received.
struct Body {
    platform::Fd fd;  // the temporary file
    std::string tempPath;
    curl_off_t bytes = 0;    // body bytes written
    long long maxSize = 0;   // 0 for no limit
    bool tooLarge = false;   // the body grew past maxSize
    int writeErrno = 0;      // set when writing the temporary file failed
    std::string statusLine;  // the last response's status line
    std::string contentType;
    std::string retryAfter;
    std::string lastModified;
    std::string etag;
};

// The answer of one request: what the last hop brought and how it ended.
struct Outcome {
    int code = kExitOk;
    long status = 0;
    std::string why;  // for a failure: the end of its line
};

std::string DirectoryOf(const std::string& file) {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

// The mask as the process started with it. Read from the kernel's view of
// the process where it can be, so that it is never changed, not even for
// a moment; else set and set back, once, before any thread runs.
mode_t ReadUmask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t UsualMode() {
    static const mode_t mode = 0666 & ~ReadUmask();
    return mode;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Body*>(user);
    size_t len = size * count;
    if (t->maxSize > 0 && t->bytes + static_cast<curl_off_t>(len) > t->maxSize) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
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

bool HeaderIs(std::string_view line, std::string_view name, std::string& value) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        strncasecmp(line.data(), name.data(), name.size()) != 0)
        return false;
    std::string_view rest = line.substr(name.size() + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    value.assign(rest);
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Body*>(user);
    size_t len = size * count;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // Each answer (a redirect, a final one) brings its own headers.
        t->statusLine.assign(line);
        t->contentType.clear();
        t->retryAfter.clear();
        t->lastModified.clear();
        t->etag.clear();
        return len;
    }
    std::string value;
    if (HeaderIs(line, "Content-Type", value))
        t->contentType = MediaType(value);
    else if (HeaderIs(line, "Retry-After", value))
        t->retryAfter = value;
    else if (HeaderIs(line, "Last-Modified", value))
        t->lastModified = value;
    else if (HeaderIs(line, "ETag", value))
        t->etag = value;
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
// from one transfer to the next. Redirects are followed here, hop by hop,
// so that each target can be checked before anything is asked of it.
void SetUpSession(Session& s) {
    CURL* curl = s.curl;
    const SessionSettings& settings = s.settings;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     settings.idleSeconds > 0 ? settings.idleSeconds : 20L);
    // "No byte for 60 s": less than one byte a second over a minute.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     settings.idleSeconds > 0 ? settings.idleSeconds : 60L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.timeoutSeconds);
    if (settings.maxSize > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(settings.maxSize));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (const char* bundle = CertificateBundle()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    if (settings.share) {
        curl_easy_setopt(curl, CURLOPT_SHARE, settings.share);
        // Sessions fetching side by side keep their connections in the
        // share's cache, whose default size (5) would close and open them
        // again, a round trip each, as soon as more than five run.
        curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, kSharedConnections);
    }
    if (settings.stop) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s.settings);
    }
}

void Released(const Session& s) {
    if (s.settings.watch.released) s.settings.watch.released();
}

TransferReport Fail(const Session& s, const std::string& url, Body& t, TransferReport report,
                    int code, const std::string& why,
                    const std::function<void(std::string_view line)>& onLine) {
    t.fd.Reset();
    if (!t.tempPath.empty()) unlink(t.tempPath.c_str());
    Released(s);
    onLine("pullpage: " + url + ": " + why);
    report.code = code;
    return report;
}

// Empties the temporary file for the next answer.
bool StartAgain(Body& t) {
    t.bytes = 0;
    t.tooLarge = false;
    t.writeErrno = 0;
    t.statusLine.clear();
    // A file that was cut back is written out to the disk when it is
    // closed (ext4 does so to spare a renamed file its data after a
    // crash), so the temporary file, new and empty for the first answer,
    // is cut only after an answer went into it.
    const off_t written = lseek(t.fd.Get(), 0, SEEK_CUR);
    if (written == 0) return true;
    return written > 0 && ftruncate(t.fd.Get(), 0) == 0 && lseek(t.fd.Get(), 0, SEEK_SET) == 0;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int HttpErrorCode(long status) {
    if (status == 404 || status == 410) return kExitNotFound;
    if (PassingFailure(0, status)) return kExitTryLater;
    return kExitHttpError;
}

std::string TooLargeText(long long maxSize) {
    return "larger than the limit of " + std::to_string(maxSize) + " bytes";
}

// How a request that the library ended with `result` went.
Outcome Failed(CURLcode result, long status, const Body& t, const char* errorText) {
    const std::string text = errorText[0] ? errorText : curl_easy_strerror(result);
    switch (result) {
        case CURLE_HTTP_RETURNED_ERROR:
            return {HttpErrorCode(status), status, t.statusLine.empty() ? text : t.statusLine};
        case CURLE_FILESIZE_EXCEEDED:
            return {kExitTooLarge, status, TooLargeText(t.maxSize)};
        case CURLE_WRITE_ERROR:
            if (t.tooLarge) return {kExitTooLarge, status, TooLargeText(t.maxSize)};
            if (t.writeErrno == ENOSPC || t.writeErrno == EDQUOT)
                return {kExitDiskFull, status,
                        "cannot write " + t.tempPath + ": " + ErrorText(t.writeErrno)};
            if (t.writeErrno != 0)
                return {CURLE_WRITE_ERROR, status,
                        "cannot write " + t.tempPath + ": " + ErrorText(t.writeErrno)};
            return {result, status, text};
        case CURLE_OPERATION_TIMEDOUT:
            return {result, status, "time-out: " + text};
        default:
            return {result, status, text};
    }
}

// The request headers of a conditional request; owns the library's list.
struct ConditionHeaders {
    curl_slist* list = nullptr;
    explicit ConditionHeaders(const Conditions& conditions) {
        if (!conditions.ifModifiedSince.empty())
            Add("If-Modified-Since: " + conditions.ifModifiedSince);
        if (!conditions.ifNoneMatch.empty()) Add("If-None-Match: " + conditions.ifNoneMatch);
    }
    ~ConditionHeaders() { curl_slist_free_all(list); }
    ConditionHeaders(const ConditionHeaders&) = delete;
    ConditionHeaders& operator=(const ConditionHeaders&) = delete;
    void Add(const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
};

// One request for `url`, its redirects on the same server followed; the
// body of the last answer stands in the temporary file.
Outcome Request(Session& session, const std::string& url, Body& t, TransferReport& report,
                const ConditionHeaders& conditions) {
    CURL* curl = session.curl;
    std::string current = EncodeUrlPath(url);
    for (int hop = 0;; ++hop) {
        if (!StartAgain(t))
            return {kExitWriteError, 0, "cannot write " + t.tempPath + ": " + ErrorText(errno)};
        char errorText[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, conditions.list);
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        char* target = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
        const std::string next = target ? target : "";
        // Nothing of this transfer may stay in the handle that outlives it.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

        report.status = status;
        report.finalUrl = current;
        report.contentType = t.contentType;
        report.retryAfter = t.retryAfter;
        report.lastModified = t.lastModified;
        report.etag = t.etag;
        if (result != CURLE_OK) return Failed(result, status, t, errorText);
        // A 3xx without a place to go (no Location, 304) is no body either.
        if (IsRedirect(status) && !next.empty()) {
            if (!SameServer(current, next))
                return {kExitOffSite, status, "redirected to another server: " + next};
            if (hop == kMaxRedirects)
                return {CURLE_TOO_MANY_REDIRECTS, status,
                        "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"};
            current = next;
            continue;
        }
        // Only an answer to a condition asked for says the copy is current.
        if (status == 304 && conditions.list != nullptr)
            return {kExitNotModified, status, "not modified"};
        if (status < 200 || status > 299)
            return {kExitHttpError, status,
                    t.statusLine.empty() ? "status " + std::to_string(status) : t.statusLine};
        return {kExitOk, status, ""};
    }
}

// Waits before the next try; false when the session is stopped meanwhile.
bool WaitToTryAgain(const SessionSettings& settings, int seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    if (!settings.stop) {
        std::this_thread::sleep_until(until);
        return true;
    }
    while (Clock::now() < until) {
        if (settings.stop()) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(100)));
    }
    return !settings.stop();
}

// The string the library would give, and the one in the standard
// library's variant, both taken as they come.
[[maybe_unused]] std::string PickErrorText(int result, const char* buffer, int err) {
    return result == 0 ? buffer : "error " + std::to_string(err);
}
[[maybe_unused]] std::string PickErrorText(const char* text, const char*, int) { return text; }

}  // namespace

std::string ErrorText(int err) {
    char buffer[256] = "";
    return PickErrorText(strerror_r(err, buffer, sizeof buffer), buffer, err);
}

bool PassingFailure(int libraryCode, long httpStatus) {
    switch (libraryCode) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return true;
        default:
            break;
    }
    switch (httpStatus) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

int RetryWaitSeconds(int retry, std::string_view retryAfter, std::time_t now) {
    const std::string value(retryAfter);
    long seconds = -1;
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (err != std::errc()) seconds = kLongestWait;
    } else if (!value.empty()) {
        const std::time_t when = curl_getdate(value.c_str(), nullptr);
        if (when != -1) seconds = std::max<long>(0, static_cast<long>(when - now));
    }
    if (seconds >= 0) return static_cast<int>(std::min<long>(seconds, kLongestWait));
    return retry >= 6 ? kLongestWait : std::min(1 << retry, kLongestWait);
}

bool FitsHeader(std::string_view value) {
    constexpr size_t kLongest = 4096;
    return !value.empty() && value.size() <= kLongest &&
           std::none_of(value.begin(), value.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool IsHttpDate(std::string_view value) {
    return FitsHeader(value) && curl_getdate(std::string(value).c_str(), nullptr) != -1;
}

bool StartTransferLibrary() {
    UsualMode();
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

SessionHandle OpenSession(SessionSettings settings) {
    SessionHandle session(new Session{nullptr, std::move(settings)});
    session->curl = curl_easy_init();
    if (!session->curl) return nullptr;
    SetUpSession(*session);
    return session;
}

TransferReport Transfer(Session& session, const std::string& url, const std::string& file,
                        const std::function<void(std::string_view line)>& onLine,
                        const Conditions& conditions) {
    const SessionSettings& settings = session.settings;
    const TempFileWatch& watch = settings.watch;
    TransferReport report;
    Body t;
    t.maxSize = settings.maxSize;
    std::string tempPattern = DirectoryOf(file) + "/.pullpage-XXXXXX";
    if (watch.creating) watch.creating();
    t.fd.Reset(mkostemp(tempPattern.data(), O_CLOEXEC));
    const int createErrno = errno;
    if (t.fd) t.tempPath = tempPattern;
    if (watch.made) watch.made(t.tempPath.c_str());
    if (!t.fd)
        return Fail(session, url, t, report, kExitWriteError,
                    "cannot create a temporary file for " + file + ": " + ErrorText(createErrno),
                    onLine);
    // mkstemp creates the file with mode 0600; the finished file gets the
    // permissions any other new file would get.
    fchmod(t.fd.Get(), UsualMode());

    const ConditionHeaders headers(conditions);
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
    };
    for (int retry = 0;; ++retry) {
        const Outcome outcome = Request(session, url, t, report, headers);
        if (outcome.code == kExitOk) break;
        if (outcome.code == kExitNotModified) {
            // Nothing to write: the caller's copy stays as it is.
            t.fd.Reset();
            unlink(t.tempPath.c_str());
            Released(session);
            onLine(url + " -> " + file + ": 304, not modified, " + std::to_string(elapsedMs()) +
                   " ms");
            report.code = kExitNotModified;
            return report;
        }
        const bool passing =
            PassingFailure(outcome.code, outcome.status) || outcome.code == kExitTryLater;
        if (!passing || retry >= settings.retries)
            return Fail(session, url, t, report, outcome.code, outcome.why, onLine);
        const int wait = RetryWaitSeconds(retry, report.retryAfter, std::time(nullptr));
        const std::string line = "pullpage: " + url + ": " + outcome.why + "; trying again in " +
                                 std::to_string(wait) + " s (try " + std::to_string(retry + 2) +
                                 " of " + std::to_string(settings.retries + 1) + ")";
        report.retries.push_back(line);
        onLine(line);
        if (!WaitToTryAgain(settings, wait))
            return Fail(session, url, t, report, CURLE_ABORTED_BY_CALLBACK,
                        "aborted while waiting to try again", onLine);
    }
    const long long ms = elapsedMs();
    if (int err = t.fd.Close(); err != 0)
        return Fail(session, url, t, report,
                    err == ENOSPC || err == EDQUOT ? kExitDiskFull : kExitWriteError,
                    "cannot write " + t.tempPath + ": " + ErrorText(err), onLine);
    if (rename(t.tempPath.c_str(), file.c_str()) != 0)
        return Fail(session, url, t, report, kExitWriteError,
                    "cannot write " + file + ": " + ErrorText(errno), onLine);
    Released(session);

    onLine(url + " -> " + file + ": " + std::to_string(report.status) + ", " +
           std::to_string(t.bytes) + " bytes, " + std::to_string(ms) + " ms");
    return report;
}

}  // namespace pullpage
