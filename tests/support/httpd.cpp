// Local HTTP/1.1 server for end-to-end tests: one accepting thread, one
// thread per connection, one answer per connection (Connection: close).
// A stop signal (an eventfd that stays readable) wakes every waiting thread,
// so the destructor never waits for a client or a delayed answer.

#include "tests/support/httpd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Answers HTTP requests on the loopback address with scripted responses or with files below a root
// folder, and records what was asked. AcceptLoop starts a thread for each connection; there Serve
// reads the request head and hands it to Answer, which logs it, picks the response, waits out any
// delay and sends it. Scripted answers, settings and logs are shared between these threads and the
// test, so they are touched under one mutex and copied out of it. Shutting down needs an order:
// signal the stop, join the acceptor, join the connections, and only then close the descriptors
// they wait on.
constexpr size_t kMaxRequestHead = 64 * 1024;

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 410:
            return "Gone";
        case 429:
            return "Too Many Requests";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        // Any other code still gets a well-formed status line; clients go by the number.
        default:
            return "Status";
    }
}

// Without a dot the extension is empty and the general binary type results. Case does not matter,
// so "LOGO.GIF" is image/gif. The cast in the loop is needed because tolower is undefined for
// negative char values.
std::string ContentTypeFor(const std::string& path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "gif") return "image/gif";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

// Header names are the same in any case. The sizes are compared first so that a mere prefix does
// not match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file a target names under `root`, or "" when it names nothing there:
// dot-dot segments, NUL bytes and anything resolving outside the root
// (through symbolic links too) are refused.
std::string FileForTarget(const std::string& root, std::string target) {
    // The query is cut off before decoding, so an escaped "%3F" remains part of the file name.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target[0] != '/') return "";
    std::string path;
    for (size_t i = 0; i < target.size(); ++i) {
        // "%41" becomes 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it is
        // kept as it stands.
        if (target[i] == '%' && i + 2 < target.size() && HexValue(target[i + 1]) >= 0 &&
            HexValue(target[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(target[i + 1]) * 16 + HexValue(target[i + 2]));
            i += 2;
        } else {
            path += target[i];
        }
    }
    // A zero byte would end the C string given to realpath, which would then look up a shorter
    // name than the one checked here.
    if (path.find('\0') != std::string::npos) return "";
    // The segments are examined after decoding, so "%2e%2e" is caught as well. A target such as
    // "/a/../b.html" is refused although it would stay inside the root.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment == "..") return "";
        start = end + 1;
    }
    // `path` is not empty here, since the target began with a slash.
    if (path.back() == '/') path += "index.html";

    std::string full = root + path;
    char resolved[PATH_MAX];
    if (!realpath(full.c_str(), resolved)) return "";
    std::string real = resolved;
    // The prefix alone is not enough: with the root "/tmp/site", the file "/tmp/site2/x" begins
    // alike but has "2" where the slash must be. The comparison relies on the root being a
    // resolved path too, which the constructor sees to.
    if (real.compare(0, root.size(), root) != 0 ||
        (real.size() > root.size() && real[root.size()] != '/'))
        return "";
    // A folder asked for without its closing slash ends here and is answered as not found.
    struct stat st {};
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return real;
}

// After a read error `out` may already hold part of the file; Answer replaces the body in that
// case.
bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The value of header `name` in a request head, "" when it has none.
std::string HeaderValue(const std::string& head, const std::string& name) {
    // The search starts at the first line end, so the request line is never taken for a header.
    // The first header of that name wins.
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const size_t start = at + 2;
        if (head.size() - start > name.size() && head[start + name.size()] == ':' &&
            strncasecmp(head.c_str() + start, name.c_str(), name.size()) == 0) {
            size_t end = head.find("\r\n", start);
            // Serve cuts the head before the blank line, so the last header has no line end of its
            // own.
            if (end == std::string::npos) end = head.size();
            std::string value = head.substr(start + name.size() + 1, end - start - name.size() - 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            return value;
        }
    }
    return "";
}

std::string HttpDate(time_t when) {
    struct tm utc {};
    // The variant with a caller's buffer is needed because several connection threads may format
    // dates at once.
    gmtime_r(&when, &utc);
    char text[64];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// -1 when `text` is not a date of the usual form.
time_t ParseHttpDate(const std::string& text) {
    struct tm utc {};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    // Text left over after the date makes it invalid. timegm reads the fields as UTC, where mktime
    // would apply the local zone. A missing header arrives as "" and gives -1 too.
    return end && *end == '\0' ? timegm(&utc) : -1;
}

}  // namespace

// The root, the port and both descriptors are set before the acceptor starts and not changed while
// threads run, so they are read without the lock.
struct HttpServer::Impl {
    std::string root;
    int listenFd = -1;
    int stopFd = -1;  // eventfd; readable once the server stops
    int port = 0;
    // Atomic because AcceptLoop reads it without holding the mutex.
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;  // guards routes, requests, connections
    std::condition_variable stopped;
    // Guarded by `mutex` as well, like turns, heads and times below.
    Validation validation;
    std::map<std::string, HttpResponse> routes;
    std::map<std::string, std::vector<HttpResponse>> turns;  // the next answer first
    // This list, heads and times grow together under one lock, so the same index means the same
    // request in all three.
    std::vector<std::string> requests;
    std::vector<std::string> heads;
    std::vector<std::chrono::steady_clock::time_point> times;
    struct Connection {
        std::thread thread;
        // Owned by the thread and by the list entry together; the thread sets it as its last act.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections;

    void AcceptLoop();
    void Serve(int fd);
    // Waits until `fd` is ready for `events`; false when the server stops
    // or the time limit passes first.
    bool WaitFor(int fd, short events, int timeoutMs);
    // False when the peer is gone, the server stops, or the socket takes nothing for 30 seconds.
    bool SendAll(int fd, const std::string& bytes);
    void Answer(int fd, const std::string& method, const std::string& target,
                const std::string& head);
    // The caller must hold `mutex`.
    void ReapFinished();
    // The validators of a file served, and "not modified" where due.
    void Validate(const std::string& file, const std::string& head, HttpResponse& response);
};

void HttpServer::Impl::Validate(const std::string& file, const std::string& head,
                                HttpResponse& response) {
    Validation v;
    {
        // Copied under the lock, so one answer uses one consistent set of settings and the file is
        // examined without holding up other threads.
        std::lock_guard<std::mutex> lock(mutex);
        v = validation;
    }
    struct stat st {};
    if ((!v.lastModified && !v.etag) || stat(file.c_str(), &st) != 0) return;
    // A file of 120 bytes changed at second 1000 plus 5 nanoseconds has the tag "120-1000.5",
    // quotes included. The nanoseconds can tell apart two versions written within one second,
    // which Last-Modified cannot.
    const std::string tag = "\"" + std::to_string(st.st_size) + "-" +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + "\"";
    if (v.lastModified) response.headers["Last-Modified"] = HttpDate(st.st_mtim.tv_sec);
    if (v.etag) response.headers["ETag"] = tag;
    // The validators are sent in any case; without `honour` the full file follows even if the
    // client's copy is current.
    if (!v.honour) return;
    const std::string match = HeaderValue(head, "If-None-Match");
    const time_t since = ParseHttpDate(HeaderValue(head, "If-Modified-Since"));
    // If-None-Match takes precedence: when it is present, the date is not consulted, even if the
    // tag differs. A missing or unreadable date counts as not current.
    const bool current = !match.empty()
                             ? v.etag && (match == tag || match == "*")
                             : v.lastModified && since != -1 && st.st_mtim.tv_sec <= since;
    if (!current) return;
    response.status = 304;
    response.body.clear();
    // Keeps Answer from adding a Content-Length of 0 to the 304.
    response.noLength = true;
}

bool HttpServer::Impl::WaitFor(int fd, short events, int timeoutMs) {
    struct pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        // A timeout of -1 waits without limit. An interrupted wait starts again with the full
        // time.
        int r = poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // The stop is checked first, so it wins even when `fd` is ready as well. An error or
        // hangup on `fd` counts as ready and shows in the caller's next call on it.
        if (p[1].revents) return false;
        return true;
    }
}

bool HttpServer::Impl::SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_DONTWAIT turns a full socket buffer into a WaitFor, which a stop can end.
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would kill the
        // test program.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, 30000)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void HttpServer::Impl::AcceptLoop() {
    while (!stopping) {
        if (!WaitFor(listenFd, POLLIN, -1)) break;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Held until the new entry is in the list. The new thread needs the same mutex to log its
        // request, so it cannot get that far before it is listed.
        std::lock_guard<std::mutex> lock(mutex);
        ReapFinished();
        connections.push_back(Connection{std::thread([this, fd, done] {
                                             Serve(fd);
                                             close(fd);
                                             *done = true;
                                         }),
                                         done});
    }
}

// Finished connection threads are joined as new ones come, so that a test
// making thousands of requests does not pile up thread stacks.
void HttpServer::Impl::ReapFinished() {
    for (auto it = connections.begin(); it != connections.end();) {
        // Only threads that have set their flag are joined. Waiting for a running one would
        // deadlock if it needed the mutex the caller holds.
        if (*it->done) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpServer::Impl::Serve(int fd) {
    std::string head;
    char buf[8192];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // The size is checked before each read, so a head can reach 65536 + 8192 = 73728 bytes
        // before the connection is dropped without an answer.
        if (head.size() > kMaxRequestHead || !WaitFor(fd, POLLIN, 30000)) return;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    std::string line = head.substr(0, head.find("\r\n"));
    size_t sp1 = line.find(' ');
    // In "GET /a.html HTTP/1.1" the spaces are at 3 and 11, so the target is the 7 characters from
    // position 4. A line without two spaces gets the 400 and is not logged.
    size_t sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
        Answer(fd, line.substr(0, sp1), line.substr(sp1 + 1, sp2 - sp1 - 1),
               head.substr(0, head.find("\r\n\r\n")));
    }
    // Close gently: a reset could throw away the answer before the client
    // has read it.
    shutdown(fd, SHUT_WR);
    // Reads away what the client still sends until it closes, is silent for 2 seconds, or the
    // server stops. Closing with unread bytes would cause the reset.
    while (WaitFor(fd, POLLIN, 2000) && recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

void HttpServer::Impl::Answer(int fd, const std::string& method, const std::string& target,
                              const std::string& head) {
    HttpResponse response;
    bool routed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before any delay, so a test can see that a request has arrived while its answer
        // is still held back.
        requests.push_back(target);
        heads.push_back(head);
        times.push_back(std::chrono::steady_clock::now());
        // The target must match exactly, query string included.
        auto it = routes.find(target);
        if (it != routes.end()) {
            response = it->second;
            routed = true;
        }
        // Answers in turn take precedence over a route. The last one is kept and repeats: 503 then
        // 200 gives 503, 200, 200 and so on.
        if (auto turn = turns.find(target); turn != turns.end() && !turn->second.empty()) {
            response = turn->second.front();
            if (turn->second.size() > 1) turn->second.erase(turn->second.begin());
            routed = true;
        }
    }
    std::string contentType = "text/html";
    if (!routed) {
        std::string file = FileForTarget(root, target);
        // Applies to files only; a scripted response is given to any method.
        if (method != "GET" && method != "HEAD") {
            response.status = 405;
            response.body = "method not allowed\n";
        } else if (file.empty() || !ReadWholeFile(file, response.body)) {
            response.status = 404;
            response.body = "<html><body>not found</body></html>\n";
        } else {
            contentType = ContentTypeFor(file);
            Validate(file, head, response);
        }
    }
    if (response.delayMs > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait releases the mutex, so other requests go on meanwhile. It returns true only
        // when the server stops, and then nothing is sent.
        if (stopped.wait_for(lock, std::chrono::milliseconds(response.delayMs),
                             [this] { return stopping.load(); }))
            return;
    }

    bool hasLength = false, hasType = false;
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      ReasonPhrase(response.status) + "\r\n";
    // Headers set by the response replace the defaults below, whatever the case of their names.
    for (const auto& [name, value] : response.headers) {
        hasLength = hasLength || SameNameIgnoringCase(name, "Content-Length");
        hasType = hasType || SameNameIgnoringCase(name, "Content-Type");
        out += name + ": " + value + "\r\n";
    }
    // A route may claim a Content-Length of its own, to play a server that
    // closes the connection early.
    if (!hasLength && !response.noLength)
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (!hasType) out += "Content-Type: " + contentType + "\r\n";
    out += "Connection: close\r\n\r\n";
    // HEAD gets the headers of the full answer, its length included, but no body.
    if (method != "HEAD") out += response.body;
    SendAll(fd, out);
}

HttpServer::HttpServer(const std::string& root) : impl_(new Impl) {
    char resolved[PATH_MAX];
    // FileForTarget compares resolved paths with this prefix, so a root reached through a symbolic
    // link must be resolved too.
    impl_->root = realpath(root.c_str(), resolved) ? resolved : root;
    while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();

    impl_->stopFd = eventfd(0, EFD_CLOEXEC);
    impl_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->stopFd < 0 || impl_->listenFd < 0)
        throw std::runtime_error("HttpServer: socket failed");
    int one = 1;
    setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers running side by side do not clash;
    // getsockname below reads back which one it was.
    addr.sin_port = 0;
    if (bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(impl_->listenFd, 128) != 0)
        throw std::runtime_error(std::string("HttpServer: bind/listen: ") + strerror(errno));
    socklen_t len = sizeof addr;
    getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    // Started last, because the loop uses both descriptors at once. Clients connecting before it
    // runs wait in the listen queue.
    impl_->acceptor = std::thread([this] { impl_->AcceptLoop(); });
}

HttpServer::~HttpServer() {
    {
        // Without the lock, a delayed answer could test the flag, miss the change and fall asleep
        // just after notify_all, holding up the destructor for its whole delay.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    uint64_t one = 1;
    (void)!write(impl_->stopFd, &one, sizeof one);
    // Only the acceptor adds connections, so after this join the list can be walked without the
    // mutex, which the remaining threads may still need to finish.
    impl_->acceptor.join();
    // No new connection can come now; the remaining ones see the stop signal.
    for (auto& c : impl_->connections) c.thread.join();
    // Closed only now, since the joined threads were polling these descriptors.
    close(impl_->listenFd);
    close(impl_->stopFd);
    delete impl_;
}

int HttpServer::Port() const { return impl_->port; }

std::string HttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }

void HttpServer::Route(const std::string& target, HttpResponse response) {
    // Replaces an earlier response for the target. Requests already being answered keep the copy
    // they took.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes[target] = std::move(response);
}

void HttpServer::SetValidation(Validation validation) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->validation = validation;
}

void HttpServer::RouteInTurn(const std::string& target, std::vector<HttpResponse> responses) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replaces the whole queue for the target; with an empty list, requests fall back to the route
    // or the file.
    impl_->turns[target] = std::move(responses);
}

std::vector<std::string> HttpServer::Requests() const {
    // The caller gets a copy, as connection threads may append at any moment.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

std::vector<std::chrono::steady_clock::time_point> HttpServer::RequestTimes() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Taken when the head had been read, so a response's delay does not shift its own entry.
    return impl_->times;
}

std::vector<std::string> HttpServer::RequestHeads() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->heads;
}

int DeadPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is bound but never listened on, and released again below. A connection to it is
    // refused as long as nobody else takes it.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace testsupport
