// A converted mirror read by a real browser: a small site with folder
// addresses, addresses without an ending, absolute references, a query
// page, a stylesheet with url() and @import, srcset, a frame and a link to
// an excluded page is mirrored with CONVERT on, then opened from the disk
// with the network cut off (tests/browser/offline_check.py). Skipped when
// the browser is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/run.h"
#include "tests/trawler/crawl_fixture.h"

namespace crawltest {
namespace {

constexpr char kBrowser[] = "/usr/bin/chromium";
constexpr char kPython[] = "/usr/bin/python3";

// A picture a browser shows: one transparent pixel.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01"
    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

Files BrowserSite() {
    return {
        {"/index.html",
         "<!DOCTYPE html><html><head><title>Home</title>\n"
         "<link rel=\"stylesheet\" href=\"/css/site.css\"></head>\n"
         "<body background=\"/img/bg.gif\"><h1>Home</h1>\n"
         "<a href=\"/docs/\">Docs</a> <a href=\"/about\">About</a>\n"
         "<a href=\"page.html?id=2\">Page 2</a>\n"
         "<img src=\"/img/logo.gif\" srcset=\"/img/logo.gif 1x, /img/logo-2x.gif 2x\">\n"
         "<iframe src=\"frame.html\"></iframe>\n"
         "<a href=\"/private/secret.html\">secret</a>\n"
         "<a href=\"http://other.test/x.html\">elsewhere</a>\n"
         "</body></html>\n"},
        {"/docs/index.html",
         "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"../css/site.css\"></head>\n"
         "<body><a href=\"/index.html#top\">home</a> <a href=\"/about\">about</a>\n"
         "<img src=\"/img/logo.gif\"></body></html>\n"},
        {"/frame.html", "<!DOCTYPE html><html><body><img src=\"img/dot.gif\"></body></html>\n"},
        {"/css/site.css", "@import \"base.css\";\nbody { background: url(../img/dot.gif) }\n"},
        {"/css/base.css", "h1 { background-image: url(/img/h1.gif) }\n"},
        {"/private/secret.html", "<!DOCTYPE html><html><body>secret</body></html>\n"},
        {"/img/bg.gif", kGif},
        {"/img/logo.gif", kGif},
        {"/img/logo-2x.gif", kGif},
        {"/img/dot.gif", kGif},
        {"/img/h1.gif", kGif},
    };
}

TEST(ConvertBrowser, ConvertedMirrorReadsFromTheDisk) {
    if (::access(kBrowser, X_OK) != 0 || ::access(kPython, X_OK) != 0)
        GTEST_SKIP() << "chromium or python3 is not installed";
    CrawlFolder folder(BrowserSite());
    folder.Server().Route(
        "/about", testsupport::HttpResponse{200,
                                            "<!DOCTYPE html><html><body><a href=\"docs/\">docs</a>"
                                            "<img src=\"img/logo.gif\"></body></html>\n",
                                            {},
                                            0});
    folder.Server().Route(
        "/page.html?id=2",
        testsupport::HttpResponse{200,
                                  "<!DOCTYPE html><html><body><a href=\"?id=3\">next</a>"
                                  "<a href=\"index.html\">home</a></body></html>\n",
                                  {},
                                  0});
    folder.Site().RecDepth = 1;
    common::SetExclusionCount(folder.Site(), 1);
    folder.Site().DoNotGet[1] = "private";
    folder.Prepare("PICTURES .gif\r\nREQUISITES on\r\nDOCUMENTS any\r\nCONVERT on\r\n");
    const testsupport::RunResult run = folder.RunUnattended();
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

    const testsupport::RunResult check =
        testsupport::RunProgram(kPython,
                                {std::string(TEST_SOURCE_DIR) + "/tests/browser/offline_check.py",
                                 folder.Mirror(), "index.html"},
                                {.timeoutMs = 120000});
    if (check.exitCode == 2) GTEST_SKIP() << "the browser could not start: " << check.out;
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // Every page was opened: the start, the folder, the address without an
    // ending, the query page (by its alias).
    EXPECT_NE(check.out.find("pages checked: 4\n"), std::string::npos) << check.out;
    // What the mirror lacks is reached online.
    EXPECT_NE(check.out.find("/private/secret.html on index.html"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace crawltest
