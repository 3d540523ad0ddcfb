// The mirror made readable from the disk, on real files: one page's
// conversion and its server's copy through the states a run can leave,
// and whole runs against a local HTTP server, a later run adding pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/trawler/crawl_fixture.h"
#include "trawler/convert.h"
#include "trawler/mirrorconvert.h"
#include "trawler/references.h"

namespace crawltest {
namespace {

using Names = std::vector<std::string>;
using trawler::ConversionMark;
using trawler::Convertible;

constexpr char kOrigin[] = "http://example.test";

TEST(ConvertFile, ServerCopyKeptAndEachConversionStartsFromIt) {
    testsupport::TempDir dir;
    const std::string local = dir.Path();
    const std::string page = local + "/dir/page.html";
    const std::string copy = local + "/#server/dir/page.html";
    const trawler::MirrorView mirror = trawler::RunMirrorView(local, kOrigin, "example.test");
    auto convert = [&] {
        return trawler::ConvertFile(local, "/dir/page.html", "/dir/page.html", Convertible::Page,
                                    mirror);
    };
    const trawler::LocalPlace place =
        trawler::LocalPlaceOf(local, "/dir/page.html", trawler::ObjectKind::Document);

    // Nothing to convert yet: nothing written, not even the copies' folder.
    EXPECT_FALSE(convert());
    EXPECT_FALSE(testsupport::Exists(local + "/#server"));

    const std::string sent = "<a href=\"/img/p.gif\">p</a>";
    testsupport::WriteFile(page, sent);
    testsupport::WriteFile(local + "/img/p.gif", "GIF");
    // What a kill left in the middle of an earlier conversion.
    testsupport::WriteFile(local + "/#server/#convert.tmp", "half");
    ASSERT_TRUE(convert());
    EXPECT_EQ(testsupport::ReadFile(copy), sent);
    EXPECT_EQ(testsupport::ReadFile(page),
              "<a href=\"../img/p.gif\">p</a>" + ConversionMark(sent, Convertible::Page));
    EXPECT_EQ(trawler::ReadableCopy(local, place), copy);
    // Again, with the mirror unchanged: the same file, not written anew.
    const std::string once = testsupport::ReadFile(page);
    EXPECT_FALSE(convert());
    EXPECT_EQ(testsupport::ReadFile(page), once);

    // The picture gone: the reference goes to the server.
    std::filesystem::remove(local + "/img/p.gif");
    ASSERT_TRUE(convert());
    EXPECT_EQ(testsupport::ReadFile(page), "<a href=\"http://example.test/img/p.gif\">p</a>" +
                                               ConversionMark(sent, Convertible::Page));

    // A newer copy from the server in its place: that is the server's copy
    // now, and read as such until it is converted.
    const std::string newer = "<img src=\"/dir/page.html\">";
    testsupport::WriteFile(page, newer);
    EXPECT_EQ(trawler::ReadableCopy(local, place), page);
    ASSERT_TRUE(convert());
    EXPECT_EQ(testsupport::ReadFile(copy), newer);
    EXPECT_EQ(testsupport::ReadFile(page),
              "<img src=\"page.html\">" + ConversionMark(newer, Convertible::Page));
    EXPECT_EQ(trawler::ReadableCopy(local, place), copy);

    // A page a browser would show as text: its converted copy under the
    // alias too, and references to it lead there.
    testsupport::WriteFile(local + "/q.php", "<a href=\"dir/page.html\">");
    ASSERT_TRUE(trawler::ConvertFile(local, "/q.php", "/q.php", Convertible::Page, mirror));
    const std::string q = testsupport::ReadFile(local + "/q.php");
    EXPECT_EQ(q, "<a href=\"dir/page.html\">" +
                     ConversionMark("<a href=\"dir/page.html\">", Convertible::Page));
    EXPECT_EQ(testsupport::ReadFile(local + "/q.php#.html"), q);
    EXPECT_EQ(mirror.fileOf("/q.php"), "q.php#.html");
    EXPECT_EQ(mirror.fileOf("/dir/page.html"), "dir/page.html");
    EXPECT_EQ(mirror.fileOf("/none.html"), std::nullopt);
}

Files ConvertSite() {
    return {
        {"/index.html",
         "<html><head><link rel=\"stylesheet\" href=\"/css/site.css\"></head>\n"
         "<body><a href=\"a.html\">A</a> <a href=\"/sub/b.html#x\">B</a>\n"
         "<a href=\"page.html?n=2\">2</a> <img src=\"img/p.gif\">\n"
         "<a href=\"secret.html\">S</a> <a href=\"http://other.test/x.html\">O</a>\n"
         "</body></html>\n"},
        {"/a.html", "<html><body><a href=\"page.html?n=2\">2</a></body></html>\n"},
        {"/page.html?n=2", "<html><body><a href=\"a.html\">A</a></body></html>\n"},
        {"/sub/b.html",
         "<html><body><a href=\"../a.html\">A</a> <a href=\"deeper.html\">D</a></body></html>\n"},
        {"/sub/deeper.html", "<html><body><img src=\"../img/p.gif\"></body></html>\n"},
        {"/css/site.css", "body { background: url(../img/bg.gif) }\n"},
        {"/img/p.gif", PictureBytes("p.gif")},
        {"/img/bg.gif", PictureBytes("bg.gif")},
        {"/secret.html", "<html><body>secret</body></html>\n"},
    };
}

constexpr char kRequisites[] = "REQUISITES on\r\n";

CrawlFolder& SiteForConversion(CrawlFolder& folder) {
    folder.Site().RecDepth = 1;
    common::SetExclusionCount(folder.Site(), 1);
    folder.Site().DoNotGet[1] = "secret";
    return folder;
}

void Crawl(CrawlFolder& folder, const std::string& settings) {
    // The server's files are no answer to a query.
    const std::string query = "/page.html?n=2";
    testsupport::HttpResponse page;
    page.body = folder.Served().at(query);
    folder.Server().Route(query, page);
    folder.Prepare(settings);
    const testsupport::RunResult result = folder.RunUnattended();
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
}

const Names kPlain = {"a.html",     "css/site.css",  "img/bg.gif", "img/p.gif",
                      "index.html", "page.html?n=2", "sub/b.html"};

// Without the setting the mirror holds what the server sent, byte for byte.
TEST(ConvertCrawl, WithoutTheSettingTheMirrorIsWhatTheServerSent) {
    CrawlFolder folder(ConvertSite());
    Crawl(SiteForConversion(folder), kRequisites);
    EXPECT_EQ(folder.MirrorFiles(), kPlain);
    for (const std::string& f : folder.MirrorFiles())
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/" + f), folder.Served().at("/" + f))
            << f;
}

TEST(ConvertCrawl, PagesReadFromTheDiskAndALaterRunAddsWhatTheyName) {
    CrawlFolder folder(ConvertSite());
    const std::string settings = std::string(kRequisites) + "CONVERT on\r\n";
    Crawl(SiteForConversion(folder), settings);
    const std::string host = "http://" + folder.Server().HostPort();

    // A browser would show the query page as text: it has its alias.
    Names want = kPlain;
    want.push_back("page.html?n=2#.html");
    for (const char* f : {"a.html", "css/site.css", "index.html", "page.html?n=2", "sub/b.html"})
        want.push_back(std::string("#server/") + f);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folder.MirrorFiles(), want);
    for (const std::string& f : folder.MirrorFiles()) {
        if (!f.starts_with("#server/")) continue;
        EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/" + f), folder.Served().at(f.substr(7)))
            << f;
    }
    auto converted = [&](const std::string& path) {
        return testsupport::ReadFile(folder.Mirror() + path);
    };
    auto page = [&](const std::string& path, const std::string& text) {
        return text + ConversionMark(folder.Served().at(path), Convertible::Page);
    };
    const std::string index =
        page("/index.html",
             "<html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head>\n"
             "<body><a href=\"a.html\">A</a> <a href=\"sub/b.html#x\">B</a>\n"
             "<a href=\"page.html%3Fn=2%23.html\">2</a> <img src=\"img/p.gif\">\n"
             "<a href=\"" +
                 host +
                 "/secret.html\">S</a> <a href=\"http://other.test/x.html\">O</a>\n"
                 "</body></html>\n");
    EXPECT_EQ(converted("/index.html"), index);
    EXPECT_EQ(
        converted("/a.html"),
        page("/a.html", "<html><body><a href=\"page.html%3Fn=2%23.html\">2</a></body></html>\n"));
    EXPECT_EQ(converted("/sub/b.html"),
              page("/sub/b.html", "<html><body><a href=\"../a.html\">A</a> <a href=\"" + host +
                                      "/sub/deeper.html\">D</a></body></html>\n"));
    EXPECT_EQ(converted("/css/site.css"),
              "body { background: url(\"../img/bg.gif\") }\n" +
                  ConversionMark(folder.Served().at("/css/site.css"), Convertible::Stylesheet));

    // One level more: the pages here already are read as the server sent
    // them, so the next one is found and nothing is asked under a name only
    // the conversion wrote; the page that names it is converted again.
    const size_t before = folder.Server().Requests().size();
    folder.Site().RecDepth = 2;
    Crawl(folder, settings);
    const Names requests = folder.Server().Requests();
    EXPECT_EQ(Names(requests.begin() + static_cast<long>(before), requests.end()),
              (Names{"/index.html", "/sub/deeper.html"}));
    EXPECT_EQ(converted("/index.html"), index);
    EXPECT_EQ(converted("/sub/b.html"),
              page("/sub/b.html",
                   "<html><body><a href=\"../a.html\">A</a> <a href=\"deeper.html\">D</a>"
                   "</body></html>\n"));
    EXPECT_EQ(converted("/sub/deeper.html"),
              page("/sub/deeper.html", "<html><body><img src=\"../img/p.gif\"></body></html>\n"));
    for (const common::DataRecord& d : folder.DataRecords())
        EXPECT_EQ(d.path.find("%3F"), std::string::npos) << d.path;
}

}  // namespace
}  // namespace crawltest
