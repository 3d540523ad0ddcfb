// The fetcher end to end: the built program against the local HTTP server,
// with the output file, the folder around it, the exit code and both
// output streams checked.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/version.h"
#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

using namespace testsupport;

namespace {

// Runs the built pullpage program as a separate process and compares what it did with what a test
// set up. A test makes its own temporary folder, usually starts a server on a subfolder of it,
// adds canned answers with Route, and then calls Pullpage, whose RunResult carries the exit code
// and both streams. The server's request log, read after a run, shows what was really sent. Two
// tests go around Pullpage: one needs a different working folder, the other must signal the
// program while it is still running. Nothing is shared between tests, so their order does not
// matter.
RunResult Pullpage(const std::vector<std::string>& args) {
    return RunProgram(ProgramPath("pullpage"), args);
}

// Gives the same bytes on each run, so a mismatch can be repeated. i * 7919 alone would repeat
// every 256 bytes; adding i / 251 shifts the pattern, so byte 2 is 222 but byte 258 is 223. The
// size must be at least 2, because the first two bytes are overwritten by index.
std::string Binary(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7919 + i / 251) & 0xFF);
    // A leading zero byte would cut the body to nothing in any step that took it for a C string,
    // and 0xff never occurs in valid UTF-8, so text handling would show as well.
    bytes[0] = '\0';
    bytes[1] = '\xff';
    return bytes;
}

}  // namespace

TEST(Pullpage, WritesTheExactBodyAndReportsOneLine) {
    TempDir dir;
    // The name serves as the site file, the URL path and the output file. Bodies with a zero byte
    // need an explicit length, since a plain literal would end there.
    struct Case {
        std::string name;
        std::string body;
    } cases[] = {
        {"pic.gif", Binary(300000)},
        {"small.html", std::string("<p>\0\x80\xe9</p>", 9)},
        {"empty.html", ""},
    };
    HttpServer server(dir / "site");
    for (const auto& c : cases) {
        WriteFile(dir / ("site/" + c.name), c.body);
        std::string url = "http://" + server.HostPort() + "/" + c.name;
        std::string file = dir / ("out/" + c.name);
        // At 39 bytes this is longer than the small and the empty body, so writing over it without
        // shortening it would leave a tail. It also brings the out folder into being, which
        // pullpage itself does not do.
        WriteFile(file, "an earlier file that the fetch replaces");

        RunResult r = Pullpage({"-o", file, url});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(file), c.body) << c.name;
        // The match must cover the whole output, so a second line or a progress message fails it.
        // Dots in the URL become [.] to match literally, and the milliseconds are the one part
        // left open. The empty page must report "200, 0 bytes".
        EXPECT_TRUE(std::regex_match(
            r.out, std::regex(std::regex_replace(url, std::regex("[.]"), "[.]") + " -> " + file +
                              ": 200, " + std::to_string(c.body.size()) + " bytes, [0-9]+ ms\n")))
            << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(FolderEntries(dir / "out"),
              (std::set<std::string>{"pic.gif", "small.html", "empty.html"}));

    // What the server saw: a GET with the fetcher's own agent name.
    std::string head = server.RequestHeads().at(0);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /pic.gif HTTP/1.1");
    // The number is written out here, while the loop below takes it from kToolsVersion. Both
    // checks cover the first request, so a new version means changing this literal too, along with
    // the --version text in the CommandLine test.
    EXPECT_NE(head.find("\r\nUser-Agent: pullpage/0.75\r\n"), std::string::npos) << head;
    // Every request names the fetcher with the tool set's version, once.
    const std::string agent = std::string("\r\nUser-Agent: pullpage/") + platform::kToolsVersion;
    for (const std::string& h : server.RequestHeads()) {
        EXPECT_NE(h.find(agent + "\r\n"), std::string::npos) << h;
        // Equal first and last positions mean one occurrence. They would also be equal if the
        // header were absent, which the check before this one rules out.
        EXPECT_EQ(h.find("User-Agent:"), h.rfind("User-Agent:")) << h;
    }
}

TEST(Pullpage, AFailedFetchLeavesTheFolderAsItWas) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "page");
    HttpServer server(dir / "site");
    std::string base = "http://" + server.HostPort();
    server.Route("/broken", HttpResponse{500, "server trouble", {}, 0});
    // The answer is held back for ten minutes, so it is the one-second --timeout of its case that
    // ends the fetch.
    server.Route("/stalled", HttpResponse{200, "too late", {}, 600000});
    // Promises 1000 bytes and sends 10, so the body ends early although the status is 200.
    server.Route("/short", HttpResponse{200, "only ten b", {{"Content-Length", "1000"}}, 0});
    server.Route("/loop", HttpResponse{302, "", {{"Location", "/loop"}}, 0});
    server.Route("/to-file", HttpResponse{302, "", {{"Location", "file:///etc/passwd"}}, 0});
    server.Route("/gone", HttpResponse{301, "", {{"Location", "/missing.html"}}, 0});
    // No condition was sent with the request, so a 304 brings no body to store and has to count as
    // a failure.
    server.Route("/unmodified", HttpResponse{304, "", {}, 0});

    // Exit codes below 100 match curl's numbering, such as 7 for a refused connection or 18 for a
    // partial body; those from 100 up are pullpage's own. After a redirect the last answer
    // decides: /gone is a 301 but ends in 404, hence 100. An empty errHas is found in any text and
    // so checks nothing further.
    struct Case {
        std::string url;
        std::vector<std::string> extra;
        int exitCode;
        std::string errHas;
    } cases[] = {
        {base + "/missing.html", {}, 100, "404"},
        {base + "/broken", {}, 101, "500"},
        {base + "/gone", {}, 100, "404"},
        {base + "/unmodified", {}, 22, "304"},
        {"http://127.0.0.1:" + std::to_string(testsupport::DeadPort()) + "/page.html", {}, 7, ""},
        {base + "/stalled", {"--timeout", "1"}, 28, ""},
        {base + "/short", {}, 18, ""},
        {base + "/loop", {}, 47, ""},
        {base + "/to-file", {}, 103, "file:///etc/passwd"},
        {"ftp://" + server.HostPort() + "/page.html", {}, 1, ""},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so whatever is listed in it comes from this case's runs.
        TempDir out;
        std::string file = out / "page.html";
        WriteFile(file, "earlier");
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"-o", file, c.url});

        RunResult r = Pullpage(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.url << "\n" << r.err;
        EXPECT_EQ(ReadFile(file), "earlier") << c.url;
        EXPECT_EQ(FolderEntries(out.Path()), std::set<std::string>{"page.html"}) << c.url;
        EXPECT_EQ(r.out, "") << c.url;
        // One line, naming the address and the reason.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        // The address must be the one asked for, even after a redirect: the line for /gone names
        // /gone, not /missing.html.
        EXPECT_NE(r.err.find(c.url), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;

        // Without an earlier file, nothing appears at all.
        std::filesystem::remove(file);
        r = Pullpage(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.url;
        EXPECT_TRUE(FolderEntries(out.Path()).empty()) << c.url;
    }
}

// The first hop has a relative Location and the second an absolute one with host and port, so both
// forms must be resolved.
TEST(Pullpage, FollowsRedirects) {
    TempDir dir;
    WriteFile(dir / "site/new.html", "new place");
    HttpServer server(dir / "site");
    server.Route("/old", HttpResponse{301, "moved", {{"Location", "/hop"}}, 0});
    server.Route(
        "/hop",
        HttpResponse{302, "", {{"Location", "http://" + server.HostPort() + "/new.html"}}, 0});

    RunResult r = Pullpage({"-o", dir / "got.html", "http://" + server.HostPort() + "/old"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "got.html"), "new place");
    // "new place" is 9 bytes; had the 301's "moved" been kept as well, the count would be 14.
    EXPECT_NE(r.out.find(": 200, 9 bytes, "), std::string::npos) << r.out;
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/old", "/hop", "/new.html"}));
}

// Bytes that a request line cannot hold are percent-encoded, in the query too, while escapes
// already present stay as they are: %20 must not become %2520. The last three cases reach the same
// file, so they differ only in how the URL was written.
TEST(Pullpage, SendsAPathARequestLineCanCarry) {
    TempDir dir;
    WriteFile(dir / "site/index.html", "home");
    WriteFile(dir / "site/dir/a b\xe9\x01.html", "odd name");
    HttpServer server(dir / "site");
    std::string base = "http://" + server.HostPort();

    struct Case {
        std::string url;
        std::string target;
        std::string body;
    } cases[] = {
        {base, "/", "home"},
        {base + "/dir/a b\xe9\x01.html", "/dir/a%20b%E9%01.html", "odd name"},
        {base + "/dir/a%20b%E9%01.html", "/dir/a%20b%E9%01.html", "odd name"},
        {base + "/dir/a%20b\xe9\x01.html?x=1 2", "/dir/a%20b%E9%01.html?x=1%202", "odd name"},
    };
    for (const auto& c : cases) {
        size_t before = server.Requests().size();
        RunResult r = Pullpage({"-o", dir / "got", c.url});
        EXPECT_EQ(r.exitCode, 0) << c.url << "\n" << r.err;
        // Exactly one new request, so back() below is the one this run sent.
        ASSERT_EQ(server.Requests().size(), before + 1);
        EXPECT_EQ(server.Requests().back(), c.target);
        EXPECT_EQ(ReadFile(dir / "got"), c.body);
    }
}

TEST(Pullpage, CommandLine) {
    TempDir dir;
    std::string file = dir / "f";
    // The test starts no server: a wrong command line has to be refused before any fetch, with 2
    // and not a connection error.
    std::string url = "http://127.0.0.1:1/x";
    const std::vector<std::string> usage[] = {
        {},
        {"-o"},
        {"-o", file},
        {url},
        {"-o", file, url, url},
        {"-x", "-o", file, url},
        {"--output", file, url},
        {"--timeout", "-o", file, url},
        {"--timeout", "soon", "-o", file, url},
        {"--timeout", "0", "-o", file, url},
        {"-o", file, url, "--timeout"},
        // Each option only as the usage writes it: no value glued on, no
        // grouped or shortened options, and the URL taken in its place.
        {"-o" + file, url},
        {"-hx"},
        {"--he"},
        {"--ver"},
        {"--help=1"},
        {"--tim", "5", "-o", file, url},
        {"--timeout=", "-o", file, url},
        {"-o", file, url, url, "--help"},
        {"--", "-o", file, url},
        {"-o", "", url},
    };
    for (const auto& args : usage) {
        RunResult r = Pullpage(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        // The complete text is compared, so a new option must be added here as well.
        EXPECT_EQ(r.err,
                  "usage: pullpage [--timeout SECONDS] [--idle-timeout SECONDS] [--retries N]\n"
                  "                [--max-size BYTES] [--report FILE] [--if-modified-since DATE]\n"
                  "                [--if-none-match ETAG] -o FILE URL\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());

    // Help that was asked for goes to standard output with exit code 0; the same text after a
    // mistake goes to standard error with 2.
    for (const std::string help : {"-h", "--help"}) {
        RunResult r = Pullpage({help});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind("usage: pullpage", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--timeout SECONDS"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    RunResult r = Pullpage({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "pullpage 0.75\n");
    EXPECT_EQ(r.err, "");
}

TEST(Pullpage, AnInterruptedFetchLeavesNoTemporaryFile) {
    TempDir dir;
    HttpServer server(dir.Path());
    server.Route("/stalled", HttpResponse{200, "never", {}, 600000});
    // A folder apart from the rest, so its listing shows the fetch's files and nothing else.
    std::string out = dir / "out";
    std::filesystem::create_directory(out);

    // Started as a session because the test has to act while the program still runs; Pullpage
    // returns only with the finished result.
    PtySession fetch(ProgramPath("pullpage"),
                     {"-o", out + "/page.html", "http://" + server.HostPort() + "/stalled"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.Requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The logged request is the sign that the fetch is under way; signalling earlier could hit the
    // program before it had made its temporary file, and the test would prove nothing.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(FolderEntries(out).size(), 1u)
        << "the temporary file exists while the body is awaited";
    fetch.Signal(SIGTERM);
    // 128 + 15 = 143, the number a shell reports for a process ended by SIGTERM.
    EXPECT_EQ(fetch.WaitExit(), 128 + SIGTERM);
    EXPECT_TRUE(FolderEntries(out).empty());
}

TEST(Pullpage, OutputFileRelativeOrInAMissingFolder) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "page");
    HttpServer server(dir / "site");
    std::string url = "http://" + server.HostPort() + "/page.html";
    std::filesystem::create_directory(dir / "work");

    // With a bare file name there is no folder part to take, so the working folder must serve for
    // the output.
    RunOptions inWork;
    inWork.cwd = dir / "work";
    RunResult r = RunProgram(ProgramPath("pullpage"), {"-o", "page.html", url}, inWork);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "work/page.html"), "page");
    EXPECT_EQ(FolderEntries(dir / "work"), std::set<std::string>{"page.html"});

    r = Pullpage({"-o", dir / "missing/page.html", url});
    // 23 is curl's number for a write error; the missing folder is reported, not created.
    EXPECT_EQ(r.exitCode, 23);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "missing"));

    // FILE names a folder: the rename fails and nothing is left beside it.
    std::filesystem::create_directory(dir / "work/folder");
    r = Pullpage({"-o", dir / "work/folder", url});
    EXPECT_EQ(r.exitCode, 23);
    EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
    EXPECT_EQ(FolderEntries(dir / "work"), (std::set<std::string>{"page.html", "folder"}));
    EXPECT_TRUE(FolderEntries(dir / "work/folder").empty());
}
