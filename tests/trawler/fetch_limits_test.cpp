// Robot runs that meet what can go wrong with a fetch (RETRIES, TIMEOUT,
// MAXSIZE), redirects on the site's server, and DOCUMENTS any, which lets
// the server's answer tell a document from another object.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/trawler/crawl_fixture.h"

namespace crawltest {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using testsupport::HttpResponse;

// A fresh run over the same site: mirror, database pair and log gone.
testsupport::RunResult Crawl(CrawlFolder& folder, const std::string& settings) {
    // Removing files that do not exist is no error, so this also works for the first run in a new
    // folder. Tests that crawl twice rely on it: the second run must not find the objects the
    // first one recorded, and its log must hold its own messages alone.
    const std::string server = folder.Site().server;
    for (const std::string& name : {server + ".dat", server + ".ndx", std::string("Trawler1.log")})
        fs::remove(folder.Path() + "/" + name);
    fs::remove_all(folder.Mirror());
    folder.Prepare(settings);
    return folder.RunUnattended();
}

// Record 0 is the header, so the loop starts at 1, and a file with nothing but a header gives an
// empty list. The paths come in the order of the records, which the tests compare as the order of
// recording.
Names RecordedPaths(const CrawlFolder& folder) {
    Names paths;
    const auto records = folder.DataRecords();
    for (size_t i = 1; i < records.size(); ++i) paths.push_back(records[i].path);
    return paths;
}

// A line has to match as a whole; a message with more text before or after it does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each entry is put in front of a test's own settings, so it has to bring its own line end. Tests
// that loop over both expect the same files, records and log messages from either fetcher.
const char* const kFetchers[] = {"", "FETCHER builtin\r\n"};

TEST(FetchLimits, TriesAgainUntilTheServerAnswers) {
    CrawlFolder folder({{"/index.html", "<a href=flaky.html>f</a><img src=p.gif>\n"},
                        {"/p.gif", PictureBytes("p")}});
    folder.Site().RecDepth = 1;
    // The Retry-After of 0 is what the message repeats as "trying again in 0 s"; it also keeps the
    // test from waiting between tries.
    const HttpResponse busy{503, "busy", {{"Retry-After", "0"}}, 0};
    const std::string url = "http://" + folder.Site().server + "/flaky.html";
    std::vector<std::string> logs[2];
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(kFetchers[f]);
        // The answers are laid out anew in each pass, so that the second fetcher also meets two
        // busy answers before the good one.
        folder.Server().RouteInTurn("/flaky.html", {busy, busy, {200, "<p>at last</p>\n", {}, 0}});
        const testsupport::RunResult r = Crawl(folder, std::string(kFetchers[f]) + "RETRIES 3\r\n");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(folder.MirrorFiles(), (Names{"flaky.html", "index.html", "p.gif"}));
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/flaky.html"), "<p>at last</p>\n");
        // The picture comes first although the link stands before it in the page. The start
        // document is mirrored but has no record.
        EXPECT_EQ(RecordedPaths(folder), (Names{"/p.gif", "/flaky.html"}));
        logs[f] = folder.LogMessages();
        // RETRIES 3 allows four tries in all, the first one and three more. The third is answered,
        // so only tries 2 and 3 are announced.
        for (const char* tries : {"(try 2 of 4)", "(try 3 of 4)"}) {
            const std::string line = "pullpage: " + url +
                                     ": HTTP/1.1 503 Service Unavailable; trying again in 0 s " +
                                     tries;
            EXPECT_TRUE(Has(logs[f], line)) << line;
            EXPECT_NE(r.out.find(line), std::string::npos) << line;
        }
    }
    // Both fetchers must leave the same messages in the same order, not just the lines looked for
    // above.
    EXPECT_EQ(logs[0], logs[1]);
}

TEST(FetchLimits, AServerThatNeverAnswersEndsInTheTimeLimit) {
    CrawlFolder folder({{"/index.html", "<a href=silent.html>s</a><a href=ok.html>o</a>\n"},
                        {"/ok.html", "ok\n"}});
    folder.Site().RecDepth = 1;
    // The answer is held back far longer than the TIMEOUT of 1 allows, so the fetch can only end
    // by the limit.
    folder.Server().Route("/silent.html", HttpResponse{200, "too late", {}, 600000});
    const testsupport::RunResult r = Crawl(folder, "TIMEOUT 1\r\n");
    EXPECT_EQ(r.exitCode, 8) << r.out << r.err;  // one object could not be got
    // The link to ok.html stands after the silent one, so its file shows that the crawl went on
    // after the time-out.
    EXPECT_EQ(folder.MirrorFiles(), (Names{"index.html", "ok.html"}));
    EXPECT_TRUE(Has(folder.LogMessages(), "could not get /silent.html (fetcher exit code 28)"));
    EXPECT_NE(r.out.find("/silent.html: time-out: "), std::string::npos) << r.out;
}

TEST(FetchLimits, ObjectsOverMaxsizeAreSkipped) {
    CrawlFolder folder(
        {{"/index.html", "<img src=big.gif><img src=growing.gif><img src=small.gif>\n"},
         {"/big.gif", std::string(2000, 'b')},
         {"/small.gif", PictureBytes("small")}});
    // No length is sent with this answer, so the limit can only be noticed while the body is
    // coming in. The 2000 bytes of big.gif are also over the limit of 1024, but that answer is
    // routed the usual way.
    folder.Server().Route("/growing.gif",
                          HttpResponse{200, std::string(300000, 'g'), {}, 0, /*noLength=*/true});
    std::vector<std::string> logs[2];
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(kFetchers[f]);
        const testsupport::RunResult r =
            Crawl(folder, std::string(kFetchers[f]) + "MAXSIZE 1k\r\n");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;  // skipped is no failure
        EXPECT_EQ(folder.MirrorFiles(), (Names{"index.html", "small.gif"}));
        // A skipped object gets no record either, so the database does not claim that the mirror
        // holds it.
        EXPECT_EQ(RecordedPaths(folder), (Names{"/small.gif"}));
        logs[f] = folder.LogMessages();
        for (const char* path : {"/big.gif", "/growing.gif"})
            EXPECT_TRUE(
                Has(logs[f], "skipped " + std::string(path) + ": larger than MAXSIZE (1024 bytes)"))
                << path;
    }
    EXPECT_EQ(logs[0], logs[1]);
    // No temporary file of a fetch stays behind.
    for (const std::string& name : folder.RobotEntries()) EXPECT_NE(name.front(), '.') << name;
}

TEST(FetchLimits, ADocumentIsReadWhereItWasSent) {
    CrawlFolder folder({{"/index.html", "<a href=guide.html>g</a>\n"},
                        {"/guide/index.html", "<a href=page.html>p</a><img src=pic.gif>\n"},
                        {"/guide/page.html", "page\n"},
                        {"/guide/pic.gif", PictureBytes("pic")}});
    // Two levels are needed: guide.html is the first and the page it links to is the second.
    folder.Site().RecDepth = 2;
    folder.Server().Route("/guide.html", HttpResponse{301, "", {{"Location", "/guide/"}}, 0});
    const testsupport::RunResult r = Crawl(folder, "");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const Names requests = folder.Server().Requests();
    for (const char* asked : {"/guide/", "/guide/pic.gif", "/guide/page.html"})
        EXPECT_TRUE(Has(requests, asked)) << asked;
    // These are the paths the references would give if they were resolved against /guide.html, the
    // path asked for, instead of /guide/, the path that answered.
    EXPECT_FALSE(Has(requests, "/pic.gif"));
    EXPECT_FALSE(Has(requests, "/page.html"));
    EXPECT_TRUE(Has(folder.LogMessages(), "found ref: /guide/page.html"));
    // The document stands where it was asked for.
    EXPECT_EQ(folder.MirrorFiles(),
              (Names{"guide.html", "guide/page.html", "guide/pic.gif", "index.html"}));
}

// A document met first at the last level, and again with a level left:
// read again from the mirror, it still starts where it was sent.
TEST(FetchLimits, ADocumentReadAgainStartsWhereItWasSent) {
    // The walk goes from the index to b.html and from there to sub.html at level 2, the last one,
    // so x.html is not followed yet. The index then links to sub.html directly, at level 1, and
    // now x.html is within reach.
    CrawlFolder folder({{"/index.html", "<a href=b.html>b</a><a href=sub.html>s</a>\n"},
                        {"/b.html", "<a href=sub.html>s</a>\n"},
                        {"/sub/index.html", "<a href=x.html>x</a>\n"},
                        {"/sub/x.html", "x\n"}});
    folder.Site().RecDepth = 2;
    folder.Server().Route("/sub.html", HttpResponse{301, "", {{"Location", "/sub/"}}, 0});
    const testsupport::RunResult r = Crawl(folder, "");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const Names requests = folder.Server().Requests();
    EXPECT_TRUE(Has(requests, "/sub/x.html"));
    // This would be asked for if the second reading took /sub.html as its base, because the
    // mirrored file alone does not tell of the redirect.
    EXPECT_FALSE(Has(requests, "/x.html"));
}

TEST(FetchLimits, WithDocumentsAnyTheAnswerTellsWhatIsADocument) {
    CrawlFolder folder({{"/index.html", "<a href=notes.html>n</a><a href=page.html>p</a>\n"},
                        {"/page.html", "<img src=p.gif>\n"},
                        {"/hidden.html", "hidden\n"},
                        {"/p.gif", PictureBytes("p")}});
    // With two levels hidden.html is within reach of the crawl, so its absence below comes from
    // notes.html not being read and not from the depth.
    folder.Site().RecDepth = 2;
    folder.Server().Route(
        "/notes.html",
        HttpResponse{200, "<a href=hidden.html>h</a>\n", {{"Content-Type", "text/plain"}}, 0});

    testsupport::RunResult r = Crawl(folder, "DOCUMENTS any\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The plain text is kept and recorded but not read; the page is read.
    EXPECT_EQ(folder.MirrorFiles(), (Names{"index.html", "notes.html", "p.gif", "page.html"}));
    // The picture is last because it is found only when page.html is read, after notes.html has
    // been recorded.
    EXPECT_EQ(RecordedPaths(folder), (Names{"/notes.html", "/page.html", "/p.gif"}));
    // This has to be checked before the second crawl, which does ask for /hidden.html.
    EXPECT_FALSE(Has(folder.Server().Requests(), "/hidden.html"));

    // Without it, the ending decides, as it always did.
    r = Crawl(folder, "");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(folder.Server().Requests(), "/hidden.html"));
}

}  // namespace
}  // namespace crawltest
