// End-to-end crawls with the optional settings of Trawler.cfg: picture
// endings, the pause between requests, and the site's robots.txt. Each runs
// the real robot and fetcher against a local HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/trawler/crawl_fixture.h"

namespace crawltest {
namespace {

using Names = std::vector<std::string>;

Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the robot unattended over `files` with `settings`; the mirror's files.
Names Crawl(CrawlFolder& folder, const std::string& settings) {
    folder.Prepare(settings);
    const testsupport::RunResult result = folder.RunUnattended();
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    return Sorted(folder.MirrorFiles());
}

TEST(SettingsCrawl, PictureEndings) {
    const Files site = {
        {"/index.html",
         "<html><body background=\"bg.WEBP\"><img src=\"a.png\"><img src=\"b.svg\">"
         "<img src=\"c.webp\"><img src=\"d.gif\"></body></html>\n"},
        {"/a.png", PictureBytes("a.png")},
        {"/b.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"},
        {"/c.webp", PictureBytes("c.webp")},
        {"/d.gif", PictureBytes("d.gif")},
        {"/bg.WEBP", PictureBytes("bg.WEBP")},
    };
    {
        CrawlFolder folder(site);
        EXPECT_EQ(Crawl(folder, ""), (Names{"d.gif", "index.html"}));
    }
    {
        CrawlFolder folder(site);
        EXPECT_EQ(Crawl(folder, "PICTURES .gif .jpg .png .svg .webp\r\n"),
                  (Names{"a.png", "b.svg", "bg.WEBP", "c.webp", "d.gif", "index.html"}));
        for (const auto& [path, bytes] : site) {
            EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + path), bytes) << path;
        }
    }
}

// The shortest time between two requests the server received, in ms.
long ShortestGap(const testsupport::HttpServer& server) {
    const auto times = server.RequestTimes();
    long shortest = 1000000;
    for (size_t i = 1; i < times.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]);
        shortest = std::min(shortest, static_cast<long>(gap.count()));
    }
    return shortest;
}

TEST(SettingsCrawl, DelayBetweenRequests) {
    const Files site = {
        {"/index.html",
         "<a href=\"one.html\">1</a><a href=\"two.html\">2</a><img src=\"p.gif\">\n"},
        {"/one.html", "<img src=\"q.gif\">\n"},
        {"/two.html", "two\n"},
        {"/p.gif", PictureBytes("p.gif")},
        {"/q.gif", PictureBytes("q.gif")},
    };
    CrawlFolder folder(site);
    folder.Site().RecDepth = 1;
    // The requests are at least DELAY apart on the server's clock. The
    // robot fetches in process here: a program's start-up between the turn
    // and the request varies too much under a sanitizer and a busy machine
    // (both fetchers wait for their turn in the same place).
    constexpr int kDelayMs = 400;
    Crawl(folder, "FETCHER builtin\r\nDELAY " + std::to_string(kDelayMs) + "\r\n");
    ASSERT_EQ(folder.Server().Requests().size(), 5u);
    EXPECT_GE(ShortestGap(folder.Server()), kDelayMs - 150);
}

TEST(SettingsCrawl, RobotsTxt) {
    const Files site = {
        {"/index.html",
         "<a href=\"private/a.html\">a</a><a href=\"private/open.html\">o</a>"
         "<a href=\"free.html\">f</a><img src=\"private/p.gif\"><img src=\"q.gif\">\n"},
        {"/private/a.html", "a\n"},
        {"/private/open.html", "open\n"},
        {"/private/p.gif", PictureBytes("p.gif")},
        {"/free.html", "free\n"},
        {"/q.gif", PictureBytes("q.gif")},
        {"/robots.txt",
         "User-agent: *\nDisallow: /\n\nUser-agent: trawler\nDisallow: /private/\n"
         "Allow: /private/open.html\nCrawl-delay: 0.3\n"},
    };
    const Names everything = {"free.html",         "index.html",    "private/a.html",
                              "private/open.html", "private/p.gif", "q.gif"};
    {
        // Without the setting robots.txt is neither asked for nor followed.
        CrawlFolder folder(site);
        folder.Site().RecDepth = 1;
        EXPECT_EQ(Crawl(folder, ""), everything);
        for (const std::string& r : folder.Server().Requests()) EXPECT_NE(r, "/robots.txt");
    }
    {
        CrawlFolder folder(site);
        folder.Site().RecDepth = 1;
        EXPECT_EQ(Crawl(folder, "ROBOTS on\r\n"),
                  (Names{"free.html", "index.html", "private/open.html", "q.gif"}));
        const std::vector<std::string> requests = folder.Server().Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0], "/robots.txt");
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "/robots.txt"), 1);
        for (const char* gone : {"/private/a.html", "/private/p.gif"}) {
            EXPECT_EQ(std::count(requests.begin(), requests.end(), gone), 0) << gone;
        }
        // Told like an exclusion; the Crawl-delay paces the requests.
        std::string missing;
        EXPECT_TRUE(InOrder(folder.LogMessages(),
                            {"NOT getting /private/a.html because the site's robots.txt asks so.",
                             "NOT getting /private/p.gif because the site's robots.txt asks so."},
                            &missing))
            << missing;
        EXPECT_GE(ShortestGap(folder.Server()), 300 - 150);
        for (const common::DataRecord& d : folder.DataRecords()) EXPECT_NE(d.path, "/robots.txt");
    }
    {
        // A site without robots.txt forbids nothing.
        Files without = site;
        without.erase("/robots.txt");
        CrawlFolder folder(without);
        folder.Site().RecDepth = 1;
        EXPECT_EQ(Crawl(folder, "ROBOTS on\r\n"), everything);
    }
}

}  // namespace
}  // namespace crawltest
