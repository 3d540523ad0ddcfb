// The robot's own fetcher (FETCHER builtin) against the fetcher program:
// the same transfers give the same results, lines and files, from several
// threads at once, over http and https; an abort ends transfers in
// progress; and a crawl with either fetcher leaves the same mirror, the
// same database pair and the same log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/tls.h"
#include "tests/trawler/crawl_fixture.h"
#include "trawler/builtin.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// The result of one transfer in a form that both fetchers can fill, so that the two can be
// compared. The code stays -1 until a transfer has returned one.
struct Got {
    int code = -1;
    std::string line;
};

// One transfer in this process, on a thread of its own as the robot's
// fetches run (each thread has its own session).
Got FetchHere(trawler::BuiltinFetcher& fetcher, const std::string& url, const std::string& file) {
    Got got;
    // The join comes at once, so the thread may write to `got` by reference and the caller sees a
    // finished result. If the fetcher reports several lines, the last one remains.
    std::thread([&] {
        got.code = fetcher.Fetch(url, file, [&](std::string_view l) { got.line = l; }).code;
    }).join();
    return got;
}

// The same transfer by the fetcher program.
Got FetchByProgram(const std::string& url, const std::string& file,
                   const std::vector<std::string>& env) {
    RunOptions options;
    options.env = env;
    RunResult r = RunProgram(ProgramPath("pullpage"), {"-o", file, url}, options);
    // The program's line is taken from standard output on success and from standard error on
    // failure. One final newline is cut off, as the line is later compared with the one the
    // callback receives.
    std::string line = r.exitCode == 0 ? r.out : r.err;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return Got{r.exitCode, line};
}

// Both sides of a comparison pass through this: "after 1 ms" and "after 12 ms" each become "after
// N ms", while the rest of the message must still agree.
std::string WithoutTimes(const std::string& line) {
    // The transfer library names times inside its messages too ("Failed to
    // connect ... after 1 ms").
    return std::regex_replace(line, std::regex("[0-9]+ ms\\b"), "N ms");
}

// The test's own authority for the sessions this process opens from now
// on, and the same for the programs it starts.
std::vector<std::string> TrustOnly(const std::string& certFile) {
    // setenv changes the whole process and nothing here undoes it, so the setting also holds for
    // tests that run later in the same process. The last argument lets it replace a value
    // inherited from the shell.
    setenv("CURL_CA_BUNDLE", "", 1);
    setenv("SSL_CERT_FILE", certFile.c_str(), 1);
    return {"CURL_CA_BUNDLE=", "SSL_CERT_FILE=" + certFile};
}

}  // namespace

// Each case runs twice with the same address and target file, first by the program and then by the
// built-in fetcher. Both must give the code in the table, and they must agree with each other on
// the line and the file.
TEST(BuiltinFetch, GivesWhatTheFetcherProgramGives) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "page");
    WriteFile(dir / "site/pic.gif", crawltest::PictureBytes("pic"));
    HttpsSites https(dir / "certs", dir / "site");
    HttpServer server(dir / "site");
    const std::vector<std::string> env = TrustOnly(https.authority.CertFile());
    const std::string base = "http://" + server.HostPort();
    const std::string secure = "https://" + https.good.HostPort();
    server.Route("/broken", HttpResponse{500, "server trouble", {}, 0});
    server.Route("/gone", HttpResponse{301, "", {{"Location", "/missing.html"}}, 0});
    server.Route("/loop", HttpResponse{302, "", {{"Location", "/loop"}}, 0});
    server.Route("/to-file", HttpResponse{302, "", {{"Location", "file:///etc/passwd"}}, 0});
    server.Route("/to-tls", HttpResponse{302, "", {{"Location", secure + "/pic.gif"}}, 0});
    trawler::BuiltinFetcher fetcher;  // its sessions trust the test's authority only

    // The cases fix what each code means: 100 a missing page, also behind a redirect; 101 a 500
    // answer; 103 a redirect to a file or to another server; 7 a port where nothing listens; 23 a
    // target that cannot be created; 47 a redirect loop; 60 a certificate from an unknown signer
    // or for another host. The same host on another port counts as another server, which is why
    // /to-tls gives 103.
    struct Case {
        std::string url;
        int code;
        std::string file = "out/got";
    } cases[] = {
        {base + "/page.html", 0},
        {base + "/pic.gif", 0},
        {base + "/missing.html", 100},
        {base + "/broken", 101},
        {base + "/gone", 100},
        {base + "/loop", 47},
        {base + "/to-file", 103},
        {"http://127.0.0.1:" + std::to_string(testsupport::DeadPort()) + "/page.html", 7},
        {base + "/page.html", 23, "no-such-folder/got"},
        {secure + "/page.html", 0},
        {base + "/to-tls", 103},
        {"https://" + https.foreign.HostPort() + "/page.html", 60},
        {"https://" + https.misnamed.HostPort() + "/page.html", 60},
    };
    fs::create_directory(dir / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string file = dir / c.file;
        const Got program = FetchByProgram(c.url, file, env);
        const std::string programFile = ReadFile(file);
        // The program's file goes before the second transfer, so that a leftover cannot pass for
        // the built-in fetcher's work. Where a failed case left no file, remove only returns
        // false.
        fs::remove(file);
        const Got here = FetchHere(fetcher, c.url, file);
        EXPECT_EQ(program.code, c.code) << program.line;
        EXPECT_EQ(here.code, c.code) << here.line;
        EXPECT_EQ(WithoutTimes(here.line), WithoutTimes(program.line));
        // Comparing inside EXPECT_TRUE keeps a picture's raw bytes out of the failure report,
        // where EXPECT_EQ would print them.
        EXPECT_TRUE(ReadFile(file) == programFile);
        fs::remove(file);
        EXPECT_TRUE(fs::is_empty(dir / "out")) << "a temporary file was left";
    }
}

// Four threads share one fetcher and take eight pictures each: thread t fetches numbers t * 8 to t
// * 8 + 7, so thread 2 has 16 to 23. No two threads write the same target file.
TEST(BuiltinFetch, ThreadsFetchAtOnceWithTheRobotsName) {
    TempDir dir;
    constexpr int kThreads = 4, kEach = 8;
    for (int i = 0; i < kThreads * kEach; ++i)
        WriteFile(dir / ("site/p" + std::to_string(i) + ".gif"),
                  crawltest::PictureBytes(std::to_string(i)));
    HttpServer server(dir / "site");
    fs::create_directory(dir / "out");

    trawler::BuiltinFetcher fetcher;
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so no lock is needed; the totals are read only
    // after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = t * kEach; i < (t + 1) * kEach; ++i) {
                const std::string name = "p" + std::to_string(i) + ".gif";
                if (fetcher
                        .Fetch("http://" + server.HostPort() + "/" + name, dir / ("out/" + name),
                               [](std::string_view) {})
                        .code != 0)
                    ++failures[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    for (int i = 0; i < kThreads * kEach; ++i) {
        const std::string name = "p" + std::to_string(i) + ".gif";
        EXPECT_TRUE(ReadFile(dir / ("out/" + name)) == crawltest::PictureBytes(std::to_string(i)))
            << name;
    }
    // There must be exactly 32 request heads, one for each picture, so a repeated request fails
    // the test as well. The line ends around the User-Agent text make the match cover the whole
    // header line.
    ASSERT_EQ(server.RequestHeads().size(), static_cast<size_t>(kThreads * kEach));
    for (const std::string& head : server.RequestHeads())
        EXPECT_NE(head.find("\r\nUser-Agent: trawler/0.75 (early Beta)\r\n"), std::string::npos)
            << head;
}

TEST(BuiltinFetch, AnAbortEndsTheTransfersInProgress) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "page");
    HttpServer server(dir / "site");
    server.Route("/stalled", HttpResponse{200, "never", {}, 600000});
    fs::create_directory(dir / "out");
    const std::string url = "http://" + server.HostPort() + "/stalled";

    trawler::BuiltinFetcher fetcher;
    int codes[2] = {-1, -1};
    std::thread first(
        [&] { codes[0] = fetcher.Fetch(url, dir / "out/a", [](std::string_view) {}).code; });
    std::thread second(
        [&] { codes[1] = fetcher.Fetch(url, dir / "out/b", [](std::string_view) {}).code; });
    // The abort must come when both transfers are under way. It does not touch fetches that start
    // later, as the end of this test shows, so one that began after it would be left waiting on
    // the stalled route.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.Requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2)
        << "each transfer writes its temporary file";

    // The clock starts before AbortAll, so the limit covers the call itself and the time both
    // threads take to return.
    const auto aborted = std::chrono::steady_clock::now();
    fetcher.AbortAll();
    first.join();
    second.join();
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::seconds(3));
    EXPECT_NE(codes[0], 0);
    EXPECT_NE(codes[1], 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // Fetches started after the abort run as usual.
    EXPECT_EQ(
        FetchHere(fetcher, "http://" + server.HostPort() + "/page.html", dir / "out/page").code, 0);
    EXPECT_EQ(ReadFile(dir / "out/page"), "page");
}

namespace crawltest {
namespace {

// Everything is copied out of the folder, because the next Crawl on the same folder deletes the
// files these values came from.
struct CrawlOutcome {
    std::map<std::string, std::string> mirror;  // file -> bytes
    std::string dat, ndx;
    std::vector<std::string> log;
    std::vector<std::string> out;
};

CrawlOutcome Crawl(CrawlFolder& folder, const std::string& settings,
                   const std::vector<std::string>& env) {
    const std::string server = folder.Site().server;
    // The database pair, the log and the mirror of an earlier crawl are removed, so that a second
    // run starts from the same state as the first. The site's server stays the same, which keeps
    // addresses and file names comparable between runs.
    for (const std::string& name : {server + ".dat", server + ".ndx", std::string("Trawler1.log")})
        fs::remove(folder.Path() + "/" + name);
    fs::remove_all(folder.Mirror());
    folder.Prepare(settings);
    RunOptions options;
    options.cwd = folder.Path();
    options.env = env;
    options.timeoutMs = 120000;
    RunResult r = RunProgram(ProgramPath("trawler"), {kNick, "-u"}, options);
    // This has to be an EXPECT: the ASSERT macros return without a value and so cannot be used in
    // a function that returns one.
    EXPECT_EQ(r.exitCode, 8) << r.out << r.err;  // some objects could not be got

    CrawlOutcome got;
    for (const std::string& file : folder.MirrorFiles())
        got.mirror[file] = ReadFile(folder.Mirror() + "/" + file);
    got.dat = ReadFile(folder.Path() + "/" + server + ".dat");
    got.ndx = ReadFile(folder.Path() + "/" + server + ".ndx");
    got.log = folder.CrawlLogMessages();
    std::string line;
    // Splits the screen output into lines and cuts carriage returns and spaces from their ends, so
    // "calling: x \r\n" is kept as "calling: x". Text after the last newline is not kept.
    for (char ch : r.out) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        got.out.push_back(line);
        line.clear();
    }
    return got;
}

// Searching backwards from position 0 can match only at the start of the line, which makes rfind a
// test for a prefix.
size_t CountStarting(const std::vector<std::string>& lines, const std::string& head) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(head, 0) == 0; });
}

}  // namespace

// One folder is crawled twice, with the fetcher program and then with the built-in one, and the
// two outcomes are compared. The site holds a missing page, a redirect within the site and two
// redirects to https servers, so the failures must match too.
TEST(BuiltinFetch, CrawlsAsTheFetcherProgramDoes) {
    TempDir tls;
    WriteFile(tls / "site/secure.html", "<p>over tls</p><img src=lock.gif>\n");
    WriteFile(tls / "site/lock.gif", PictureBytes("lock over tls"));
    HttpsSites https(tls / "certs", tls / "site");
    CrawlFolder folder({
        {"/index.html",
         "<a href=a.html>A</a> <a href=missing.html>gone</a> <a href=old.html>moved</a>\n"
         "<a href=secure.html>tls</a> <a href=foreign.html>stranger</a> <img src=logo.gif>\n"},
        {"/a.html", "<img src=logo.gif> <img src=img/a.gif>\n"},
        {"/b.html", "moved here\n"},
        {"/logo.gif", PictureBytes("logo")},
        {"/img/a.gif", PictureBytes("a")},
        {"/lock.gif", PictureBytes("lock")},
    });
    folder.Site().RecDepth = 2;
    const std::string tlsBase = "https://" + https.good.HostPort();
    folder.Server().Route("/old.html", HttpResponse{301, "", {{"Location", "/b.html"}}, 0});
    folder.Server().Route("/secure.html",
                          HttpResponse{302, "", {{"Location", tlsBase + "/secure.html"}}, 0});
    folder.Server().Route(
        "/foreign.html",
        HttpResponse{
            302, "", {{"Location", "https://" + https.foreign.HostPort() + "/secure.html"}}, 0});
    // This goes only to the crawls' own environment; unlike TrustOnly, it leaves the test process
    // as it is.
    const std::vector<std::string> env = {"CURL_CA_BUNDLE=",
                                          "SSL_CERT_FILE=" + https.authority.CertFile()};

    const CrawlOutcome external = Crawl(folder, "", env);
    const CrawlOutcome builtin = Crawl(folder, "FETCHER builtin\r\n", env);

    // The https server listens on a port of its own: another server, so
    // neither redirect to it is followed.
    EXPECT_EQ(external.mirror.size(), 5u);
    EXPECT_EQ(external.mirror.at("old.html"), "moved here\n");
    EXPECT_EQ(external.mirror.count("secure.html"), 0u);
    EXPECT_TRUE(builtin.mirror == external.mirror);
    EXPECT_TRUE(builtin.dat == external.dat);
    EXPECT_TRUE(builtin.ndx == external.ndx);
    EXPECT_EQ(builtin.log, external.log);
    for (const auto* run : {&external, &builtin}) {
        std::string missing;
        EXPECT_TRUE(InOrder(run->log,
                            {"could not get /missing.html (fetcher exit code 100)",
                             "could not get /secure.html (fetcher exit code 103)",
                             "could not get /foreign.html (fetcher exit code 103)"},
                            &missing))
            << missing;
    }
    // The message area: the built-in fetcher calls no program, and shows
    // the line the program would print.
    const std::string index = "http://" + folder.Site().server + "/index.html -> ";
    EXPECT_GT(CountStarting(external.out, "calling: "), 0u);
    EXPECT_EQ(CountStarting(builtin.out, "calling: "), 0u);
    EXPECT_EQ(CountStarting(builtin.out, "with arguments: "), 0u);
    EXPECT_EQ(CountStarting(external.out, index), 1u);
    EXPECT_EQ(CountStarting(builtin.out, index), 1u);
    // The redirect is refused before the other server is tried, so no message names the foreign
    // address as the one that failed. The single line expected next gives the site's own address
    // first and the redirect's target after it.
    EXPECT_EQ(CountStarting(builtin.out, "pullpage: https://" + https.foreign.HostPort()), 0u);
    EXPECT_EQ(CountStarting(builtin.out, "pullpage: http://" + folder.Site().server +
                                             "/foreign.html: redirected to another server: " +
                                             "https://" + https.foreign.HostPort()),
              1u);
}

}  // namespace crawltest

namespace crawltest {

// An ending signal does not wait for a stalled server: the transfer ends,
// its temporary file goes, and the robot ends in order.
TEST(BuiltinFetch, ASignalEndsATransferInProgress) {
    // The robot runs in a session instead of being waited for, because the test has to act while
    // the crawl is still going on.
    CrawlFolder folder(Files{{"/index.html", "<a href=slow.html>slow</a>\n"}});
    folder.Site().RecDepth = 1;
    folder.Server().Route("/slow.html", HttpResponse{200, "late", {}, 600000});
    folder.Prepare("FETCHER builtin\r\n");
    auto session = folder.Start({kNick, "-u"});
    // The second request is the one for slow.html, after index.html. Only once it has arrived is
    // there a transfer in progress for the signal to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (folder.Server().Requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(folder.Server().Requests().size(), 2u) << session->Dump();

    session->Signal(SIGTERM);
    EXPECT_EQ(session->WaitExit(5000), 128 + SIGTERM) << session->Dump();
    // index.html was complete before the signal and stays. Neither slow.html nor a temporary file
    // for it may be listed beside it.
    EXPECT_EQ(folder.MirrorFiles(), std::vector<std::string>{"index.html"});
}

}  // namespace crawltest
