// End-to-end crawls of a site that needs more than its pictures to look
// right: stylesheets with url() pictures and an @import, a script, an
// icon, srcset, a video poster, an image button, an iframe and a frameset.
// Each runs the real robot and fetcher against a local HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/trawler/crawl_fixture.h"
#include "tests/trawler/startup_fixture.h"

namespace crawltest {
namespace {

using Names = std::vector<std::string>;

constexpr char kModernPictures[] = "PICTURES .gif .jpg .png .svg .webp\r\n";

Files RequisiteSite() {
    return {
        {"/index.html",
         "<html><head><title>Guide</title>\n"
         "<link rel=\"stylesheet\" href=\"css/site.css\">\n"
         "<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n"
         "<script src=\"js/app.js\"></script>\n"
         "</head><body background=\"img/paper.gif\">\n"
         "<h1>Guide</h1><img src=\"img/logo.gif\" alt=\"logo\">\n"
         "<img src=\"img/photo.webp\" srcset=\"img/photo.webp 1x, img/photo-2x.webp 2x\">\n"
         "<picture><source srcset=\"img/figure.svg\" type=\"image/svg+xml\">"
         "<img src=\"img/figure.png\" alt=\"figure\"></picture>\n"
         "<video poster=\"img/poster.jpg\" controls></video>\n"
         "<form action=\"find\"><input type=\"image\" src=\"img/go.png\" alt=\"go\"></form>\n"
         "<iframe src=\"inner.html\"></iframe>\n"
         "<a href=\"frames.html\">the manual in frames</a>\n"
         "</body></html>\n"},
        {"/inner.html", "<html><body><img src=\"img/inner.png\"></body></html>\n"},
        {"/frames.html",
         "<html><head><title>Manual</title></head>\n"
         "<frameset cols=\"25%,75%\"><frame src=\"menu.html\" name=\"menu\">"
         "<frame src=\"content.html\" name=\"content\"></frameset></html>\n"},
        {"/menu.html",
         "<html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head>\n"
         "<body><a href=\"content.html\" target=\"content\">Content</a></body></html>\n"},
        {"/content.html",
         "<html><body><img src=\"img/fig1.png\"><img src=\"img/logo.gif\"></body></html>\n"},
        {"/css/site.css",
         "@import \"print.css\";\n"
         "/* the old look: url(../img/old.png) */\n"
         "body { background: url(\"../img/bg.png\") }\n"
         "h1 { background-image: url(/img/h1.svg); }\n"
         ".icon { background: url(data:image/gif;base64,R0lGODlh) }\n"},
        {"/css/print.css", "@import url(site.css);\n.print { background: url('p.webp') }\n"},
        {"/css/p.webp", PictureBytes("p.webp")},
        {"/js/app.js", "var guide = 1;\n"},
        {"/favicon.ico", PictureBytes("favicon.ico")},
        {"/img/paper.gif", PictureBytes("paper.gif")},
        {"/img/logo.gif", PictureBytes("logo.gif")},
        {"/img/photo.webp", PictureBytes("photo.webp")},
        {"/img/photo-2x.webp", PictureBytes("photo-2x.webp")},
        {"/img/figure.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"},
        {"/img/figure.png", PictureBytes("figure.png")},
        {"/img/poster.jpg", PictureBytes("poster.jpg")},
        {"/img/go.png", PictureBytes("go.png")},
        {"/img/inner.png", PictureBytes("inner.png")},
        {"/img/fig1.png", PictureBytes("fig1.png")},
        {"/img/bg.png", PictureBytes("bg.png")},
        {"/img/h1.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\"/>\n"},
        {"/img/old.png", PictureBytes("old.png")},
        {"/unused.png", PictureBytes("unused.png")},
    };
}

Names Paths(const std::vector<common::DataRecord>& records) {
    Names paths;
    for (const common::DataRecord& d : records) paths.push_back(d.path);
    return paths;
}

// Runs the robot unattended with `settings`; false when it did not end well.
void Crawl(CrawlFolder& folder, const std::string& settings) {
    folder.Prepare(settings);
    const testsupport::RunResult result = folder.RunUnattended();
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
}

// Without the settings a frameset is a dead end and only ".gif"/".jpg"
// values of "src" and "background" are pictures: the run of old.
TEST(Requisites, OffCrawlsAsBefore) {
    for (const char* settings :
         {"", "REQUISITES off\r\n", "PICTURES .gif .jpg\r\nREQUISITES x\r\n"}) {
        SCOPED_TRACE(settings);
        CrawlFolder folder(RequisiteSite());
        folder.Site().RecDepth = 2;
        Crawl(folder, settings);
        EXPECT_EQ(folder.MirrorFiles(),
                  (Names{"frames.html", "img/logo.gif", "img/paper.gif", "index.html"}));
        for (const std::string& f : folder.MirrorFiles())
            EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/" + f),
                      folder.Served().at("/" + f));
        EXPECT_EQ(folder.Server().Requests(),
                  (Names{"/index.html", "/img/logo.gif", "/img/paper.gif", "/frames.html"}));
        // The header record first, then what was placed, in order.
        EXPECT_EQ(Paths(folder.DataRecords()),
                  (Names{"", "/img/logo.gif", "/img/paper.gif", "/frames.html"}));
        EXPECT_EQ(folder.IndexRecords().size(), 4u);
        // Every log line after the opening one; a value other than on or
        // off is named, and turns the switch off as ever.
        Names messages = folder.LogMessages();
        ASSERT_FALSE(messages.empty());
        messages.erase(messages.begin());
        Names want = {"found ref: /frames.html", "found ref: /img/logo.gif",
                      "found ref: /img/paper.gif"};
        if (std::string(settings).find("REQUISITES x") != std::string::npos)
            want.insert(want.begin(),
                        "Trawler.cfg line 3 not understood (REQUISITES takes on or "
                        "off): REQUISITES x");
        const Names closing = trawlertest::ClosingMessages(4, 0, 0);
        want.insert(want.end(), closing.begin(), closing.end());
        EXPECT_EQ(messages, want);
    }
}

// With them the mirror holds what a browser loads to show each page down
// to the depth: no more (comments, data: values, files nobody names) and
// no less (frames, the iframe, every requisite, what stylesheets name).
TEST(Requisites, OnMirrorHoldsWhatABrowserLoads) {
    const Files site = RequisiteSite();
    CrawlFolder folder(site);
    folder.Site().RecDepth = 2;
    Crawl(folder, std::string(kModernPictures) + "REQUISITES on\r\n");
    const Names want = {
        "content.html",      "css/p.webp",     "css/print.css",  "css/site.css",   "favicon.ico",
        "frames.html",       "img/bg.png",     "img/fig1.png",   "img/figure.png", "img/figure.svg",
        "img/go.png",        "img/h1.svg",     "img/inner.png",  "img/logo.gif",   "img/paper.gif",
        "img/photo-2x.webp", "img/photo.webp", "img/poster.jpg", "index.html",     "inner.html",
        "js/app.js",         "menu.html",
    };
    EXPECT_EQ(folder.MirrorFiles(), want);
    for (const std::string& f : folder.MirrorFiles())
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/" + f), site.at("/" + f)) << f;
    // Each object was asked for once: later pages find them here already,
    // a stylesheet's own references among them.
    Names requests = folder.Server().Requests();
    EXPECT_EQ(requests.size(), want.size());
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(std::adjacent_find(requests.begin(), requests.end()), requests.end());
    // The start document's list in document order, the stylesheets'
    // references behind it as they are fetched.
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(),
                        {"found ref: /inner.html",
                         "found ref: /frames.html",
                         "found ref: /css/site.css",
                         "found ref: /favicon.ico",
                         "found ref: /js/app.js",
                         "found ref: /img/logo.gif",
                         "found ref: /img/photo.webp",
                         "found ref: /img/photo-2x.webp",
                         "found ref: /img/figure.svg",
                         "found ref: /img/figure.png",
                         "found ref: /img/poster.jpg",
                         "found ref: /img/go.png",
                         "found ref: /img/paper.gif",
                         "found ref: /css/print.css",
                         "found ref: /img/bg.png",
                         "found ref: /img/h1.svg",
                         "found ref: /css/p.webp",
                         "found ref: /menu.html",
                         "found ref: /content.html",
                         "GetPic: Object /css/site.css is already here.",
                         "GetPic: Object /css/print.css is already here."},
                        &missing))
        << missing;
    EXPECT_EQ(folder.DataRecords().size(), want.size());  // the start document aside, + header
}

// A stylesheet's references that would take the picture loop over
// MaxNrPics get the limit question for themselves, with what is left of
// the allowance; in unattended mode ANSWMAXPICS answers.
TEST(Requisites, LimitQuestionForAStylesheetsReferences) {
    const Files site = {
        {"/index.html", "<link rel=stylesheet href=a.css><img src=x.gif>\n"},
        {"/a.css", "a{b:url(u1.png)} c{d:url(u2.png)} e{f:url(u3.png)}\n"},
        {"/x.gif", PictureBytes("x.gif")},
        {"/u1.png", PictureBytes("u1.png")},
        {"/u2.png", PictureBytes("u2.png")},
        {"/u3.png", PictureBytes("u3.png")},
    };
    // The document's list holds a.css, x.gif and the empty background
    // entry: 3 of 4 allowed, so the stylesheet's 3 would make 6.
    struct Case {
        const char* answer;
        Names mirror;
    };
    const Case cases[] = {
        {"g", {"a.css", "index.html", "u1.png", "x.gif"}},
        {"a", {"a.css", "index.html", "u1.png", "u2.png", "u3.png", "x.gif"}},
        {"q", {"a.css", "index.html", "x.gif"}},
    };
    for (const Case& c : cases) {
        CrawlFolder folder(site);
        folder.Site().MaxNrPics = 4;
        Crawl(folder, std::string("REQUISITES on\r\nANSWMAXPICS ") + c.answer + "\r\n");
        EXPECT_EQ(folder.MirrorFiles(), c.mirror) << c.answer;
    }
    {
        // Within the allowance nothing is asked.
        CrawlFolder folder(site);
        folder.Site().MaxNrPics = 6;
        Crawl(folder, "REQUISITES on\r\nANSWMAXPICS q\r\n");
        EXPECT_EQ(folder.MirrorFiles().size(), 6u);
    }
    {
        // The question as the screen shows it; "g" keeps what is left.
        CrawlFolder folder(site);
        folder.Site().MaxNrPics = 4;
        folder.Prepare("REQUISITES on\r\n");
        auto s = folder.Start({kNick});
        ASSERT_TRUE(s->WaitForText("Do you like that (y/n)?", kWait)) << s->Dump();
        s->SendKeys("y");
        const char question[] = "(G)et only 1 pics, get (a)ll pics or (q)uit this loop?";
        ASSERT_TRUE(s->WaitForText(question, kWait)) << s->Dump();
        EXPECT_EQ(s->TextAt(2, 22, 53), "I shall get 3 pics, but you allowed me to get just 1.");
        s->SendKeys("g");
        EXPECT_EQ(s->WaitExit(kWait), 0);
        EXPECT_EQ(folder.MirrorFiles(), (Names{"a.css", "index.html", "u1.png", "x.gif"}));
    }
}

// Stylesheets that import each other, one of them only through an
// @import whose name does not end in ".css": each is fetched once and what
// each names is followed.
TEST(Requisites, ImportsFollowedOnceEach) {
    const Files site = {
        {"/index.html", "<link rel=stylesheet href=\"s/one.css\">\n"},
        {"/s/one.css", "@import 'two.php';\n.a{background:url(a.png)}\n"},
        {"/s/two.php", "@import url(/s/one.css);\n@import 'two.php';\n.b{background:url(b.png)}\n"},
        {"/s/a.png", PictureBytes("a.png")},
        {"/s/b.png", PictureBytes("b.png")},
    };
    CrawlFolder folder(site);
    Crawl(folder, "REQUISITES on\r\n");
    EXPECT_EQ(folder.MirrorFiles(),
              (Names{"index.html", "s/a.png", "s/b.png", "s/one.css", "s/two.php"}));
    EXPECT_EQ(folder.Server().Requests(),
              (Names{"/index.html", "/s/one.css", "/s/two.php", "/s/a.png", "/s/b.png"}));
}

// The page's own CSS brings its pictures and imports along; a dead link
// and a dead picture named on every page are asked for once a run, with
// one connection or four, and each later meeting is told and counted as
// failed as before.
TEST(Requisites, OwnCssFetchedAndDeadLinksAskedOnce) {
    const Files site = {
        {"/index.html",
         "<style>@import 'i.css'; body{background:url(img/c.jpg)}</style>\n"
         "<div style=\"background-image:url(img/b.jpg)\"></div>\n"
         "<a href=a.html><a href=b.html><a href=missing.html><img src=gone.gif>\n"},
        {"/a.html", "<a href=missing.html><img src=gone.gif>\n"},
        {"/b.html", "<a href=missing.html><img src=gone.gif>\n"},
        {"/i.css", "p{background:url(img/p.png)}\n"},
        {"/img/c.jpg", PictureBytes("c.jpg")},
        {"/img/b.jpg", PictureBytes("b.jpg")},
        {"/img/p.png", PictureBytes("p.png")},
    };
    Names lines;
    for (const char* connections : {"1", "4"}) {
        SCOPED_TRACE(connections);
        CrawlFolder folder(site);
        folder.Site().RecDepth = 2;
        folder.Prepare(std::string("REQUISITES on\r\nCONNECTIONS ") + connections + "\r\n");
        const testsupport::RunResult result = folder.RunUnattended();
        EXPECT_EQ(result.exitCode, 8) << "dead objects are failed ones" << result.err;
        EXPECT_EQ(folder.MirrorFiles(), (Names{"a.html", "b.html", "i.css", "img/b.jpg",
                                               "img/c.jpg", "img/p.png", "index.html"}));
        Names requests = folder.Server().Requests();
        std::sort(requests.begin(), requests.end());
        EXPECT_EQ(requests, (Names{"/a.html", "/b.html", "/gone.gif", "/i.css", "/img/b.jpg",
                                   "/img/c.jpg", "/img/p.png", "/index.html", "/missing.html"}));
        const Names messages = folder.LogMessages();
        const std::string doc = "GetDoc: Object /missing.html was not found earlier in this run.";
        const std::string pic = "GetPic: Object /gone.gif was not found earlier in this run.";
        EXPECT_EQ(std::count(messages.begin(), messages.end(), doc), 2);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), pic), 2);
        // Got: the three pages, the stylesheet and three pictures; failed:
        // the first meetings of the two dead objects and the four later.
        const Names closing = trawlertest::ClosingMessages(7, 0, 6);
        EXPECT_TRUE(std::equal(closing.begin(), closing.end(), messages.end() - closing.size()));
        Names kept;
        for (const std::string& line : messages)
            if (!line.starts_with("Thread: writing NDX back")) kept.push_back(line);
        if (lines.empty()) {
            lines = kept;
        } else {
            EXPECT_EQ(kept, lines);
        }
    }
}

}  // namespace
}  // namespace crawltest
