// The crawl's walk in process, with a stand-in fetcher serving a table:
// which objects it asks for, in which order, and what the mirror, the
// database pair and the log hold after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/trawler/inprocess_crawl.h"

namespace inproc {
namespace {

using Paths = std::vector<std::string>;

Answer Page(const std::string& body) { return Answer{"<html>" + body + "</html>\n"}; }

// Every mirror file holds what the site served for it.
void ExpectServedBytes(const Crawled& run, const Site& site) {
    for (const auto& [file, bytes] : run.mirror) {
        const auto served = site.find("/" + file);
        ASSERT_NE(served, site.end()) << file;
        EXPECT_EQ(bytes, served->second.bytes) << file;
    }
}

// Two levels below the start page; y.html shows the start page's picture
// again.
Site TwoLevels() {
    return Site{
        {"/index.html", Page("<img src=a.gif><a href=x.html><a href=y.html>")},
        {"/x.html", Page("<img src=b.gif><a href=sub/z.html>")},
        {"/y.html", Page("<img src=a.gif><a href=w.html>")},
        {"/sub/z.html", Page("<img src=c.gif>")},
        {"/w.html", Page("")},
        {"/a.gif", Picture("a")},
        {"/b.gif", Picture("b")},
        {"/sub/c.gif", Picture("c")},
    };
}

TEST(CrawlInProcess, WalksDepthFirstDownToRecDepth) {
    struct Case {
        int depth;
        Paths asked;    // in order; a picture shown twice is asked once
        Paths indexed;  // placed order: a document, then its pictures
    };
    const Case cases[] = {
        {0, {"/index.html", "/a.gif"}, {"/a.gif"}},
        {1,
         {"/index.html", "/a.gif", "/x.html", "/b.gif", "/y.html"},
         {"/a.gif", "/x.html", "/b.gif", "/y.html"}},
        {2,
         {"/index.html", "/a.gif", "/x.html", "/b.gif", "/sub/z.html", "/sub/c.gif", "/y.html",
          "/w.html"},
         {"/a.gif", "/x.html", "/b.gif", "/sub/z.html", "/sub/c.gif", "/y.html", "/w.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("RecDepth " + std::to_string(c.depth));
        CrawlSetup setup;
        setup.site = TwoLevels();
        setup.RecDepth = c.depth;
        const Crawled run = Crawl(setup);
        EXPECT_EQ(run.stop, std::nullopt);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Asked(), c.asked);
        // The start document is placed but never recorded.
        EXPECT_EQ(run.IndexPaths(), c.indexed);
        std::set<std::string> files = {"index.html"};
        for (const std::string& path : c.indexed) files.insert(path.substr(1));
        EXPECT_EQ(run.MirrorFiles(), files);
        ExpectServedBytes(run, setup.site);
        EXPECT_EQ(run.dat.size(), (c.indexed.size() + 1) * common::kDataRecordSize);
        EXPECT_TRUE(run.Logged("no. objects got         : " + std::to_string(c.asked.size())));
    }
}

// Three links and three pictures where two links and one picture are
// allowed: the unattended answers decide, pictures before links.
TEST(CrawlInProcess, LimitQuestionsAnsweredUnattended) {
    struct Case {
        char links, pics;
        Paths asked;
    };
    const Case cases[] = {
        {'g', 'g', {"/index.html", "/p1.gif", "/l1.html", "/l2.html"}},
        {'a',
         'a',
         {"/index.html", "/p1.gif", "/p2.gif", "/p3.gif", "/l1.html", "/l2.html", "/l3.html"}},
        {'q', 'q', {"/index.html"}},
        {'a', 'q', {"/index.html", "/l1.html", "/l2.html", "/l3.html"}},
        {'q', 'g', {"/index.html", "/p1.gif"}},
    };
    Site site = {{"/index.html", Page("<a href=l1.html><a href=l2.html><a href=l3.html>"
                                      "<img src=p1.gif><img src=p2.gif><img src=p3.gif>")}};
    for (const char* n : {"1", "2", "3"}) {
        site["/l" + std::string(n) + ".html"] = Page("");
        site["/p" + std::string(n) + ".gif"] = Picture(n);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("links ") + c.links + ", pics " + c.pics);
        CrawlSetup setup;
        setup.site = site;
        setup.MaxNrLinks = 2;
        setup.MaxNrPics = 1;
        setup.answMaxLinks = c.links;
        setup.answMaxPics = c.pics;
        const Crawled run = Crawl(setup);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Asked(), c.asked);
        // The picture list ends in the slot of the page's background,
        // counted even when the page has none.
        EXPECT_TRUE(run.Shown("I shall get 4 pics, but you allowed me to get just 1."));
        EXPECT_TRUE(run.Shown("I shall get 3 links, but you allowed me to get just 2."));
        EXPECT_EQ(run.Shown("okay, on your own risk..."), c.links == 'a' || c.pics == 'a');
    }
}

// A pair that holds x.html and a.gif from an earlier run: what it holds
// is not asked for again where the database is used for its kind.
TEST(CrawlInProcess, ObjectsAlreadyHereFollowTheDatabaseSwitches) {
    struct Case {
        bool html, pics;
        Paths asked;
        Paths indexed;  // the two records of the earlier run first
    };
    const Case cases[] = {
        {true, true, {"/index.html"}, {"/x.html", "/a.gif"}},
        {false, true, {"/index.html", "/x.html", "/b.gif"}, {"/x.html", "/a.gif", "/b.gif"}},
        {true, false, {"/index.html", "/a.gif"}, {"/x.html", "/a.gif"}},
        {false, false, {"/index.html", "/a.gif", "/x.html", "/b.gif"}, {"/x.html", "/a.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("UseDBaseHTML ") + (c.html ? "on" : "off") + ", UseDBasePics " +
                     (c.pics ? "on" : "off"));
        CrawlSetup setup;
        setup.site = {{"/index.html", Page("<img src=a.gif><a href=x.html>")},
                      {"/x.html", Page("<img src=b.gif>")},
                      {"/a.gif", Picture("a")},
                      {"/b.gif", Picture("b")}};
        setup.recorded = {"/x.html", "/a.gif"};
        setup.UseDBaseHTML = c.html;
        setup.UseDBasePics = c.pics;
        const Crawled run = Crawl(setup);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Asked(), c.asked);
        EXPECT_EQ(run.IndexPaths(), c.indexed);
        EXPECT_EQ(run.Logged("GetPic: Object /a.gif is already here."), c.pics);
        EXPECT_EQ(run.Logged("GetDoc: Object /x.html is already here."), c.html);
        ExpectServedBytes(run, setup.site);
    }
}

// Two pages name the same missing page and picture: the server is asked
// once, and the second naming counts as failed again.
TEST(CrawlInProcess, DeadLinkIsAskedOnceARun) {
    CrawlSetup setup;
    setup.site = {{"/index.html", Page("<a href=a.html><a href=b.html>")},
                  {"/a.html", Page("<img src=gone.gif><a href=gone.html>")},
                  {"/b.html", Page("<img src=gone.gif><a href=gone.html>")}};
    setup.RecDepth = 2;
    const Crawled run = Crawl(setup);
    EXPECT_EQ(run.stop, std::nullopt);
    EXPECT_EQ(run.exitCode, 8);  // some object could not be got
    EXPECT_EQ(run.Asked(), (Paths{"/index.html", "/a.html", "/gone.gif", "/gone.html", "/b.html"}));
    EXPECT_TRUE(run.Logged("GetPic: Object /gone.gif was not found earlier in this run."));
    EXPECT_TRUE(run.Logged("GetDoc: Object /gone.html was not found earlier in this run."));
    EXPECT_TRUE(run.Logged("no. objects failed      : 4"));
    EXPECT_EQ(run.IndexPaths(), (Paths{"/a.html", "/b.html"}));
}

// Five sections of four pages: every page shows a picture all pages share
// and a "logo.gif" of its own section; each section's first page holds
// more pictures than allowed, the start page more links than allowed;
// pages link within and across sections and to a page that is not there.
Site Sections() {
    Site site = {{"/img/shared.gif", Picture("shared")}};
    std::string index = "<img src=img/shared.gif>\n";
    for (int s = 1; s <= 5; ++s) {
        const std::string sec = "/s" + std::to_string(s);
        const std::string next = "/s" + std::to_string(s % 5 + 1);
        index += "<a href=" + sec.substr(1) + "/p1.html>\n";
        site[sec + "/logo.gif"] = Picture(sec + "/logo");
        for (int p = 1; p <= 4; ++p) {
            std::string page = "<img src=/img/shared.gif><img src=logo.gif>\n";
            if (p == 1)
                for (int k = 1; k <= 4; ++k) {
                    const std::string pic = "pics/i" + std::to_string(k) + ".jpg";
                    site[sec + "/" + pic] = Picture(sec + pic);
                    page += "<img src=" + pic + ">\n";
                }
            page += "<a href=p" + std::to_string(p % 4 + 1) + ".html>\n";
            page += "<a href=" + next + "/p" + std::to_string(p) + ".html>\n";
            page += "<a href=/missing.html>\n";
            site[sec + "/p" + std::to_string(p) + ".html"] = Page(page);
        }
    }
    site["/index.html"] = Page(index + "<a href=s1/p2.html><a href=s4/p3.html>\n");
    return site;
}

// The sections site three levels deep, with limits on links and pictures
// and fetches that end in another order than they started.
CrawlSetup SectionsCrawl() {
    CrawlSetup setup;
    setup.site = Sections();
    setup.RecDepth = 3;
    setup.MaxNrLinks = 5;
    setup.MaxNrPics = 4;
    setup.uneven = true;
    return setup;
}

// Fetches running ahead change nothing the run leaves: each object is
// asked for once, and the mirror, the pair and the log are those of one
// connection, whichever fetch ends first.
TEST(CrawlInProcess, RunningAheadLeavesWhatOneConnectionLeaves) {
    CrawlSetup setup = SectionsCrawl();
    const Crawled one = Crawl(setup);
    ASSERT_EQ(one.exitCode, 8);  // the missing page
    Paths asked = one.Asked();
    std::sort(asked.begin(), asked.end());
    ASSERT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());
    EXPECT_GT(asked.size(), 20u);
    for (const int connections : {4, 8}) {
        SCOPED_TRACE("CONNECTIONS " + std::to_string(connections));
        setup.connections = connections;
        const Crawled many = Crawl(setup);
        EXPECT_EQ(many.exitCode, one.exitCode);
        Paths got = many.Asked();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, asked);
        EXPECT_TRUE(std::any_of(many.requests.begin(), many.requests.end(),
                                [](const Request& r) { return r.ahead; }));
        EXPECT_EQ(many.mirror, one.mirror);
        EXPECT_EQ(many.dat, one.dat);
        EXPECT_EQ(many.ndx, one.ndx);
        EXPECT_EQ(many.log, one.log);
    }
}

// A fetch that finds the disk full ends the run with its error number:
// nothing is asked for after it, and neither it nor anything of the
// document it belongs to is recorded or left in the mirror.
TEST(CrawlInProcess, FullDiskEndsTheRunWhereItIsMet) {
    struct Case {
        const char* full;
        Paths asked;
        Paths indexed;
    };
    const Case cases[] = {
        {"/b.gif", {"/index.html", "/a.gif", "/b.gif"}, {}},
        {"/x.html", {"/index.html", "/a.gif", "/b.gif", "/x.html"}, {"/a.gif", "/b.gif"}},
        {"/c.gif", {"/index.html", "/a.gif", "/b.gif", "/x.html", "/c.gif"}, {"/a.gif", "/b.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("disk full at ") + c.full);
        CrawlSetup setup;
        setup.site = {{"/index.html", Page("<img src=a.gif><img src=b.gif><a href=x.html>")},
                      {"/x.html", Page("<img src=c.gif><a href=y.html>")},
                      {"/y.html", Page("")},
                      {"/a.gif", Picture("a")},
                      {"/b.gif", Picture("b")},
                      {"/c.gif", Picture("c")}};
        setup.RecDepth = 2;
        setup.fullDisk = {c.full};
        const Crawled run = Crawl(setup);
        EXPECT_EQ(run.stop, 112);
        EXPECT_EQ(run.exitCode, 112);
        EXPECT_EQ(run.Asked(), c.asked);
        EXPECT_EQ(run.IndexPaths(), c.indexed);
        std::set<std::string> files;
        if (!c.indexed.empty()) files.insert("index.html");
        for (const std::string& path : c.indexed) files.insert(path.substr(1));
        EXPECT_EQ(run.MirrorFiles(), files);
        EXPECT_EQ(run.dat.size(), (c.indexed.size() + 1) * common::kDataRecordSize);
        EXPECT_EQ(std::count_if(run.log.begin(), run.log.end(),
                                [](const std::string& line) {
                                    return line.starts_with("cannot write ") &&
                                           line.ends_with("; the run ends.");
                                }),
                  1);
    }
}

// Every crawl is a run of its own: a write that failed, fetches ahead
// that were stopped and objects recorded in one crawl are nowhere in the
// next one in the same process, which leaves what the same crawl left
// before them.
TEST(CrawlInProcess, ACrawlStartsWithNothingOfTheOneBefore) {
    CrawlSetup setup = SectionsCrawl();
    setup.connections = 4;
    const Crawled first = Crawl(setup);
    ASSERT_EQ(first.exitCode, 8);  // the missing page

    setup.fullDisk = {"/s2/p1.html"};
    ASSERT_EQ(Crawl(setup).exitCode, 112);

    setup.fullDisk.clear();
    const Crawled next = Crawl(setup);
    EXPECT_EQ(next.exitCode, first.exitCode);
    EXPECT_TRUE(std::any_of(next.requests.begin(), next.requests.end(), [](const Request& r) {
        return r.ahead;
    })) << "the fetches ahead start again";
    EXPECT_EQ(next.mirror, first.mirror);
    EXPECT_EQ(next.dat, first.dat);
    EXPECT_EQ(next.ndx, first.ndx);
    EXPECT_EQ(next.log, first.log);
}

}  // namespace
}  // namespace inproc
