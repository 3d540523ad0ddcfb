// The fetcher end to end with what can go wrong: redirects to another
// server, statuses that say "not there" or "try later", tries again, time
// limits, the size limit, and the report it writes for its caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

using namespace testsupport;

namespace {

RunResult Pullpage(const std::vector<std::string>& args) {
    return RunProgram(ProgramPath("pullpage"), args);
}

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(PullpageLimits, EachFailureHasItsExitStatusAndItsReport) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "page");
    // This page has the name the redirect points to, so following it would succeed and be noticed,
    // both by the exit status and by the request log checked at the end.
    WriteFile(dir / "elsewhere/page.html", "not to be fetched");
    HttpServer server(dir / "site");
    HttpServer other(dir / "elsewhere");
    const std::string base = "http://" + server.HostPort();
    server.Route("/gone", HttpResponse{410, "gone", {}, 0});
    server.Route("/busy", HttpResponse{503, "busy", {{"Retry-After", "120"}}, 0});
    server.Route("/limited", HttpResponse{429, "slow down", {}, 0});
    server.Route("/forbidden", HttpResponse{403, "no", {}, 0});
    server.Route(
        "/away",
        HttpResponse{302, "", {{"Location", "http://" + other.HostPort() + "/page.html"}}, 0});
    server.Route("/big", HttpResponse{200, std::string(2000, 'x'), {}, 0});
    server.Route("/growing", HttpResponse{200, std::string(300000, 'y'), {}, 0, true});
    server.Route("/silent", HttpResponse{200, "too late", {}, 600000});

    // Exit codes sort the failures for the caller: 100 for what is not there, 101 for what may
    // work later, 102 for the size limit, 103 for another server. 22 and 28 are also curl's
    // numbers for an HTTP error and a time-out. 1k means 1024, so the 2000 bytes of /big are too
    // many; 100000 is taken as plain bytes.
    struct Case {
        std::string target;
        std::vector<std::string> extra;
        int exitCode;
        std::string errHas;
        std::string reportHas;
    } cases[] = {
        {"/missing.html", {}, 100, "404 Not Found", "status 404\n"},
        {"/gone", {}, 100, "410 Gone", "status 410\n"},
        {"/busy", {}, 101, "503", "status 503\n"},
        {"/limited", {}, 101, "429", "status 429\n"},
        {"/forbidden", {}, 22, "403", "status 403\n"},
        {"/away",
         {},
         103,
         "redirected to another server: http://" + other.HostPort() + "/page.html",
         "status 302\n"},
        {"/big", {"--max-size", "1k"}, 102, "larger than the limit of 1024 bytes", "exit 102\n"},
        {"/growing",
         {"--max-size", "100000"},
         102,
         "larger than the limit of 100000 bytes",
         "exit 102\n"},
        {"/silent", {"--idle-timeout", "1"}, 28, "time-out: ", "exit 28\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir out;
        const std::string file = out / "got", report = out / "report";
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"--report", report, "-o", file, base + c.target});
        const RunResult r = Pullpage(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, "");
        // No --retries is given, so even the 503 with its Retry-After produces a single line and
        // no announcement of another try.
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("pullpage: " + base + c.target + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // Only the report: no body, no partial file, no temporary file.
        EXPECT_EQ(FolderEntries(out.Path()), std::set<std::string>{"report"});
        const std::string written = ReadFile(report);
        EXPECT_EQ(written.rfind("exit " + std::to_string(c.exitCode) + "\n", 0), 0u) << written;
        EXPECT_NE(written.find(c.reportHas), std::string::npos) << written;
    }
    EXPECT_TRUE(other.Requests().empty()) << "nothing is asked of another server";
}

TEST(PullpageLimits, ReportsWhereTheAnswerFinallyCameFrom) {
    TempDir dir;
    WriteFile(dir / "site/guide/index.html", "guide");
    HttpServer server(dir / "site");
    const std::string base = "http://" + server.HostPort();
    // The target is on the same server, so this redirect is followed. The report then names the
    // final address, with the slash, and not the one asked for.
    server.Route("/guide", HttpResponse{301, "", {{"Location", "/guide/"}}, 0});
    // The type is reported in lower case and without its parameter: Text/CSV; charset=utf-8
    // becomes text/csv. Date and tag are copied as sent, the quotes around v1 included.
    server.Route("/data", HttpResponse{200,
                                       "1,2\n",
                                       {{"Content-Type", "Text/CSV; charset=utf-8"},
                                        {"Last-Modified", "Tue, 14 Nov 2023 22:13:20 GMT"},
                                        {"ETag", "\"v1\""}},
                                       0});
    const std::string report = dir / "report";

    RunResult r = Pullpage({"--report", report, "-o", dir / "got", base + "/guide"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "got"), "guide");
    EXPECT_EQ(ReadFile(report), "exit 0\nstatus 200\ntype text/html\nurl " + base + "/guide/\n");

    r = Pullpage({"-o", dir / "got", "--report=" + report, base + "/data"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(report), "exit 0\nstatus 200\ntype text/csv\nurl " + base +
                                    "/data\nlast-modified Tue, 14 Nov 2023 22:13:20 GMT\n"
                                    "etag \"v1\"\n");
    // Without the option no report is written.
    std::filesystem::remove(report);
    // The old report had to go first, or finding one afterwards would prove nothing. The listing
    // after the run also shows that replacing got leaves no temporary file.
    r = Pullpage({"-o", dir / "got", base + "/data"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Exists(report));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"got", "site"}));
}

TEST(PullpageLimits, TriesAgainAfterAPassingFailure) {
    TempDir dir;
    HttpServer server(dir.Path());
    const std::string url = "http://" + server.HostPort() + "/flaky";
    // A Retry-After of 0 keeps the tries again free of waiting and shows up as 0 s in the
    // announcements.
    const HttpResponse busy{503, "busy", {{"Retry-After", "0"}}, 0};
    const HttpResponse fine{200, "at last", {}, 0};
    const std::string file = dir / "got", report = dir / "report";

    // Twice busy, then the answer: two lines announce the tries again.
    server.RouteInTurn("/flaky", {busy, busy, fine});
    // --retries counts the tries after the first, so 3 allows 4 in all, of which this run uses
    // three: busy, busy, fine.
    RunResult r = Pullpage({"--retries", "3", "--report", report, "-o", file, url});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(file), "at last");
    EXPECT_EQ(r.err, "pullpage: " + url +
                         ": HTTP/1.1 503 Service Unavailable; trying again in 0 s (try 2 of 4)\n"
                         "pullpage: " +
                         url +
                         ": HTTP/1.1 503 Service Unavailable; trying again in 0 s (try 3 of 4)\n");
    const std::string written = ReadFile(report);
    EXPECT_NE(written.find("\nretry pullpage: " + url), std::string::npos) << written;
    EXPECT_EQ(server.Requests().size(), 3u);

    // Fewer tries than it needs: the last failure is the result.
    server.RouteInTurn("/flaky", {busy, busy, fine});
    // One retry makes two tries, both busy, so the third answer is not reached. The two lines are
    // one announcement and the final failure. New file names from here on keep the earlier success
    // from being taken for a file of these runs.
    r = Pullpage({"--retries", "1", "-o", file + "2", url});
    EXPECT_EQ(r.exitCode, 101);
    EXPECT_EQ(CountLines(r.err), 2) << r.err;
    EXPECT_FALSE(Exists(file + "2"));

    // A failure that does not pass is not tried again.
    const size_t before = server.Requests().size();
    r = Pullpage({"--retries", "3", "-o", file + "3", "http://" + server.HostPort() + "/none"});
    EXPECT_EQ(r.exitCode, 100);
    // The log grows through the whole test, 3 + 2 = 5 requests before this run, hence the
    // comparison with an earlier count.
    EXPECT_EQ(server.Requests().size(), before + 1);

    // A refused connection is tried again, after 1 s without Retry-After.
    const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/x";
    r = Pullpage({"--retries", "1", "-o", file + "4", dead});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("; trying again in 1 s (try 2 of 2)\n"), std::string::npos) << r.err;
    EXPECT_EQ(CountLines(r.err), 2) << r.err;
}

TEST(PullpageLimits, OptionValues) {
    TempDir dir;
    // Nothing here should get as far as this address: a value wrongly accepted would lead to a
    // fetch and not to status 2.
    const std::string file = dir / "f", url = "http://127.0.0.1:1/x";
    // Each entry spoils one option and keeps the rest valid. Among them, -1 and 101 fall outside
    // the range for retries, k is a unit without a number, T is a unit not taken, --rep is an
    // abbreviation, and the last tag holds a line break that would start a header of its own.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--retries", "-1", "-o", file, url},
             {"--retries", "101", "-o", file, url},
             {"--retries", "x", "-o", file, url},
             {"--idle-timeout", "0", "-o", file, url},
             {"--max-size", "0", "-o", file, url},
             {"--max-size", "1T", "-o", file, url},
             {"--max-size", "k", "-o", file, url},
             {"--report", "", "-o", file, url},
             {"--rep", dir / "r", "-o", file, url},
             {"--if-modified-since", "yesterday", "-o", file, url},
             {"--if-modified-since", "", "-o", file, url},
             {"--if-none-match", "", "-o", file, url},
             {"--if-none-match", "\"a\"\r\nX: y", "-o", file, url},
         }) {
        const RunResult r = Pullpage(bad);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(bad);
        EXPECT_EQ(r.err.rfind("usage: pullpage ", 0), 0u) << r.err;
    }
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

// A conditional request: "not modified" has its own exit status and line
// and leaves the file as it was; a changed object, or a server that does
// not answer conditions, is fetched as usual.
TEST(PullpageLimits, AConditionalRequestWritesNothingWhenNotModified) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "page v1");
    HttpServer server(dir / "site");
    server.SetValidation(Validation{true, true, true});
    const std::string url = "http://" + server.HostPort() + "/page.html";
    const std::string file = dir / "out/page.html";
    // The text differs from the page on the server, so a file left alone can be told from one
    // fetched anew.
    WriteFile(file, "the copy at hand");
    // An unconditional fetch into another file provides the date and tag that the server gives
    // this page; the cases below send them back.
    ASSERT_EQ(Pullpage({"--report", dir / "out/first", "-o", dir / "out/fresh", url}).exitCode, 0);
    const std::string first = ReadFile(dir / "out/first");
    // Cuts out the value between the key with its space and the end of the line. For a line etag
    // "v1" at position 0 the line break is at 9, so 9 - 0 - 4 - 1 = 4 characters are taken from
    // position 5, quotes included.
    auto header = [&first](const std::string& key) {
        const size_t at = first.find(key + " ");
        return first.substr(at + key.size() + 1, first.find('\n', at) - at - key.size() - 1);
    };
    const std::string date = header("last-modified"), tag = header("etag");
    ASSERT_FALSE(date.empty());
    ASSERT_FALSE(tag.empty());

    struct Case {
        std::vector<std::string> conditions;
        int exitCode;
        std::string sent;  // a request line the server must have received
    };
    // The first three conditions match the page and give 104. The last two, a foreign tag and a
    // date long before the file was written, do not and give a normal fetch. With both headers the
    // tag is the one looked for, as HTTP lets If-None-Match take precedence.
    const Case cases[] = {
        {{"--if-modified-since", date}, 104, "If-Modified-Since: " + date},
        {{"--if-none-match", tag}, 104, "If-None-Match: " + tag},
        {{"--if-modified-since", date, "--if-none-match", tag}, 104, "If-None-Match: " + tag},
        {{"--if-none-match", "\"other\""}, 0, "If-None-Match: \"other\""},
        {{"--if-modified-since", "Thu, 01 Jan 1970 00:00:01 GMT"}, 0, "If-Modified-Since: Thu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.conditions));
        // A round that fetched has overwritten the file, so it is put back before each run.
        WriteFile(file, "the copy at hand");
        std::vector<std::string> args = c.conditions;
        args.insert(args.end(), {"--report", dir / "out/report", "-o", file, url});
        const RunResult r = Pullpage(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(ReadFile(file), c.exitCode == 0 ? "page v1" : "the copy at hand");
        EXPECT_NE(ReadFile(dir / "out/report").find("exit " + std::to_string(c.exitCode) + "\n"),
                  std::string::npos);
        // Not modified counts as an outcome and not as a failure, so its line goes to stdout and
        // stderr stays empty.
        if (c.exitCode == 104) {
            EXPECT_EQ(r.out.rfind(url + " -> " + file + ": 304, not modified, ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
        EXPECT_NE(server.RequestHeads().back().find("\r\n" + c.sent), std::string::npos);
        EXPECT_EQ(server.RequestHeads().back().rfind("GET ", 0), 0u);
    }
    // One request per fetch: never a HEAD first.
    EXPECT_EQ(server.Requests().size(), 1 + std::size(cases));
    // A server that does not answer conditions sends the object again.
    server.SetValidation(Validation{true, true, false});
    // The tag still matches, yet the server now ignores it and sends the page, so the status is 0
    // and not 104.
    EXPECT_EQ(Pullpage({"--if-none-match", tag, "-o", file, url}).exitCode, 0);
    EXPECT_EQ(ReadFile(file), "page v1");
    EXPECT_EQ(FolderEntries(dir / "out"),
              (std::set<std::string>{"first", "fresh", "page.html", "report"}));
}
