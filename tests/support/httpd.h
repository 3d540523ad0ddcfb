// A small HTTP/1.1 server on 127.0.0.1 for end-to-end tests: serves the
// files of a folder, started and stopped by the test itself.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct HttpResponse {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    int delayMs = 0;  // wait before answering
    // No Content-Length: the body ends when the connection closes, so its
    // size is known only at the end.
    bool noLength = false;
};

// How the files of the folder are served to conditional requests.
struct Validation {
    bool lastModified = false;  // a Last-Modified header: the file's time
    bool etag = false;          // an ETag from the file's size and time
    // 304 to an If-None-Match naming the tag, or (without one) to an
    // If-Modified-Since not before the file's time; false plays a server
    // that ignores conditions.
    bool honour = true;
};

class HttpServer {
  public:
    // Serves `root` (a request for "/" or ".../" serves index.html there);
    // a missing file is 404. Listens on 127.0.0.1 on a free port.
    explicit HttpServer(const std::string& root);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const;
    std::string HostPort() const;  // "127.0.0.1:<port>"

    // A fixed answer for one path (the raw request target, query included).
    void Route(const std::string& target, HttpResponse response);
    // Answers for one path in turn, one per request; the last one stays.
    void RouteInTurn(const std::string& target, std::vector<HttpResponse> responses);
    void SetValidation(Validation validation);
    // Every request target received, in order.
    std::vector<std::string> Requests() const;
    // The request line and header lines of every request, in order, as
    // received (CR LF line ends, without the blank line that ends them).
    std::vector<std::string> RequestHeads() const;
    // When each request's head was complete, on the server's clock.
    std::vector<std::chrono::steady_clock::time_point> RequestTimes() const;

  private:
    struct Impl;
    Impl* impl_;
};

// A port on 127.0.0.1 on which nothing listens: taken from the system,
// then let go.
int DeadPort();

}  // namespace testsupport
