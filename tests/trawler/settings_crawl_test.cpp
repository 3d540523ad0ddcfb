// End-to-end crawls with the optional settings of Trawler.cfg: picture
// endings, the pause between requests, and the site's robots.txt. Each runs
// the real robot and fetcher against a local HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace crawltest
