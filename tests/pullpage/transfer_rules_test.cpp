// The transfer rules that need no server: which redirects stay on the
// site, which failures may pass and how long to wait for them, and the
// report's lines.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pullpage/report.h"
#include "pullpage/transfer.h"
#include "pullpage/urlpath.h"
#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"

using namespace pullpage;

// Calls pullpage's functions directly, mostly as tables of inputs and expected results, so a
// changed rule shows up as one named case. The tests before the last pass plain values and touch
// neither network nor clock. The last one opens a session and runs Transfer against a local
// server, where the retry rules, the announcement lines, the stop callback and the report have to
// work together.
TEST(TransferRules, RedirectsStayOnTheSameServer) {
    struct Case {
        const char* from;
        const char* to;
        bool same;
    } cases[] = {
        {"http://example.org/a", "http://example.org/b/", true},
        {"http://example.org/a", "http://EXAMPLE.org:80/b", true},
        {"http://example.org:80/a", "https://example.org/a", true},
        {"http://example.org/a", "https://example.org:443/a", true},
        {"http://example.org:8080/a", "https://example.org:8080/a", true},
        {"http://user@example.org/a", "http://example.org/b", true},
        {"http://[::1]:81/a", "http://[::1]:81/b", true},
        {"http://example.org/a", "http://example.org:8080/a", false},
        {"http://example.org/a", "https://example.org:8443/a", false},
        {"http://example.org/a", "http://other.org/a", false},
        {"http://example.org/a", "http://example.org.evil/a", false},
        {"http://example.org/a", "http://evil@other.org/a", false},
        {"https://example.org/a", "http://example.org/a", false},
        {"http://example.org/a", "file:///etc/passwd", false},
        {"http://example.org/a", "ftp://example.org/a", false},
        {"http://[::1]:81/a", "http://[::1]:82/a", false},
        {"http://127.0.0.1:4000/a", "http://127.0.0.1:4001/a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameServer(c.from, c.to), c.same) << c.from << " -> " << c.to;
    }
    // True needs both a change from http to https and the same server; a URL that was https
    // already has not moved.
    EXPECT_TRUE(MovedToHttps("http://example.org/", "https://example.org/"));
    EXPECT_FALSE(MovedToHttps("http://example.org/", "http://example.org/"));
    EXPECT_FALSE(MovedToHttps("http://example.org/", "https://other.org/"));
    EXPECT_FALSE(MovedToHttps("https://example.org/", "https://example.org/"));
}

// The query stays with the path, and a missing path becomes "/", even directly before a query.
// Text without a scheme gives an empty string.
TEST(TransferRules, PathOfAUrl) {
    EXPECT_EQ(PathOfUrl("http://h:81/guide/?q=1"), "/guide/?q=1");
    EXPECT_EQ(PathOfUrl("https://h"), "/");
    EXPECT_EQ(PathOfUrl("http://h?x"), "/?x");
    EXPECT_EQ(PathOfUrl("/no/scheme"), "");
}

TEST(TransferRules, WhichFailuresMayPass) {
    // The library's numbers: 7 refused, 28 time-out, 52 nothing, 55/56
    // reset; 6 (name not resolved) and 60 (certificate) stay.
    for (int code : {7, 28, 52, 55, 56}) EXPECT_TRUE(PassingFailure(code, 0)) << code;
    for (int code : {6, 35, 47, 60}) EXPECT_FALSE(PassingFailure(code, 0)) << code;
    // With code 22 the HTTP status decides. Being a 5xx is not enough: 501 and 505 are in the
    // refused list below.
    for (long status : {408L, 429L, 500L, 502L, 503L, 504L})
        EXPECT_TRUE(PassingFailure(22, status)) << status;
    for (long status : {400L, 403L, 404L, 410L, 501L, 505L})
        EXPECT_FALSE(PassingFailure(22, status)) << status;
}

// Without a usable Retry-After the wait doubles from one second, 2 to the power of retry, up to
// 60: retry 5 gives 32, and retry 6 would give 64 and is cut. Retry 40 checks that the doubling
// does not overflow.
TEST(TransferRules, WaitBeforeTryingAgain) {
    // Passed in as an argument, so the date cases give fixed results: 22:13:50 is 30 seconds
    // ahead, and a date already past gives 0.
    const std::time_t now = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT
    // A Retry-After replaces the doubling, as seconds or as a date, but the limit of 60 still
    // holds, even for a number too large for 64 bits. Unreadable text such as "soon" falls back to
    // the doubling, here 4 for retry 2.
    struct Case {
        int retry;
        const char* retryAfter;
        int seconds;
    } cases[] = {
        {0, "", 1},
        {1, "", 2},
        {2, "", 4},
        {5, "", 32},
        {6, "", 60},
        {40, "", 60},
        {0, "0", 0},
        {3, "7", 7},
        {0, "60", 60},
        {0, "3600", 60},
        {0, "99999999999999999999", 60},
        {0, "Tue, 14 Nov 2023 22:13:50 GMT", 30},
        {0, "Tue, 14 Nov 2023 22:00:00 GMT", 0},
        {0, "Wed, 15 Nov 2023 22:00:00 GMT", 60},
        {2, "soon", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RetryWaitSeconds(c.retry, c.retryAfter, now), c.seconds)
            << c.retry << " " << c.retryAfter;
    }
}

TEST(TransferRules, ReportLinesReadBackAsWritten) {
    TransferReport report;
    report.code = kExitTryLater;
    report.status = 503;
    // MediaType drops the parameters and surrounding blanks and lowers the case, giving
    // "text/html".
    report.contentType = MediaType(" Text/HTML ; charset=UTF-8");
    report.finalUrl = "https://h/guide/";
    report.retryAfter = "5";
    report.etag = "\"a b\"";
    // The report is read line by line, so a break inside a value would start a false item. CR and
    // LF each become a space, which is why "second  line" comes back with two.
    report.retries = {"pullpage: u: 503 x; trying again in 1 s (try 2 of 3)", "second\r\nline"};
    const std::string text = FormatReport(report);
    // lastModified was never set, so it gets no line and reads back as empty.
    EXPECT_EQ(text,
              "exit 101\nstatus 503\ntype text/html\nurl https://h/guide/\nretry-after 5\n"
              "etag \"a b\"\nretry pullpage: u: 503 x; trying again in 1 s (try 2 of 3)\n"
              "retry second  line\n");
    const TransferReport back = ParseReport(text);
    EXPECT_EQ(back.code, 101);
    EXPECT_EQ(back.status, 503);
    EXPECT_EQ(back.contentType, "text/html");
    EXPECT_EQ(back.finalUrl, "https://h/guide/");
    EXPECT_EQ(back.retryAfter, "5");
    EXPECT_EQ(back.lastModified, "");
    EXPECT_EQ(back.etag, "\"a b\"");
    ASSERT_EQ(back.retries.size(), 2u);
    EXPECT_EQ(back.retries[1], "second  line");

    // Broken and unknown lines give nothing; the rest is still read.
    const TransferReport odd = ParseReport("nonsense\nstatus x\nfuture item\ntype image/gif");
    EXPECT_EQ(odd.status, 0);
    EXPECT_EQ(odd.contentType, "image/gif");
    EXPECT_EQ(MediaType(""), "");
    EXPECT_EQ(MediaType("IMAGE/GIF"), "image/gif");
}

// A stop ends the wait before a try again at once, and the transfer with
// it: the server's hour is not waited out.
TEST(TransferRules, AStopEndsTheWaitToTryAgain) {
    testsupport::TempDir dir;
    testsupport::HttpServer server(dir.Path());
    server.Route("/busy", testsupport::HttpResponse{503, "busy", {{"Retry-After", "3600"}}, 0});
    ASSERT_TRUE(StartTransferLibrary());
    // Declared before the session, whose stop callback refers to it, so it is destroyed after the
    // session.
    std::atomic<bool> stopped{false};
    SessionSettings settings;
    settings.userAgent = "test";
    settings.retries = 5;
    settings.stop = [&stopped] { return stopped.load(); };
    SessionHandle session = OpenSession(std::move(settings));
    ASSERT_TRUE(session);

    // The stop comes once the first try has been announced, while the
    // transfer waits for the next.
    std::atomic<int> told{0};
    std::thread stopper([&] {
        while (told.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = true;
    });
    std::vector<std::string> lines;
    const std::string url = "http://" + server.HostPort() + "/busy";
    const TransferReport report =
        Transfer(*session, url, dir / "got", [&lines, &told](std::string_view l) {
            // Copied, because a string_view does not own its text.
            lines.emplace_back(l);
            ++told;
        });
    // Joined before the ASSERT below, which may leave the function; destroying a thread that is
    // still joinable ends the program.
    stopper.join();
    EXPECT_EQ(report.code, 42);  // the library's "aborted"
    // The stop sets the code, but the status and the header of the last answer are kept, the
    // header as sent and not cut to 60.
    EXPECT_EQ(report.status, 503);
    EXPECT_EQ(report.retryAfter, "3600");
    // Five retries and the first try make "of 6". The second line tells of the stop, and no second
    // request follows.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "pullpage: " + url +
                  ": HTTP/1.1 503 Service Unavailable; trying again in 60 s (try 2 of 6)");
    EXPECT_EQ(lines[1], "pullpage: " + url + ": aborted while waiting to try again");
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}
