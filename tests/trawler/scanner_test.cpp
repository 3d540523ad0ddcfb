// Tags and references out of HTML files.
#include "trawler/scanner.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/console.h"
#include "tests/support/fixtures.h"

namespace trawler {
namespace {

using Refs = std::vector<std::string>;

Refs Entries(const RefList& list) {
    EXPECT_EQ(list.Count(), static_cast<int>(list.paths.size()));
    return list.paths;
}

struct ScanCase {
    const char* name;
    std::string html;
    Refs links;
    Refs pictures;  // the background entry last, "" when there is none
};

class ScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        con::InitForTest(80, 25);
        doNotGet_[0] = "0";
    }
    std::string Write(const std::string& html) {
        std::string file = dir_ / "tmp.html";
        testsupport::WriteFile(file, html);
        return file;
    }
    testsupport::TempDir dir_;
    ExclusionList doNotGet_;
};

TEST_F(ScannerTest, ReferencesOfDocuments) {
    const std::string big(300, 'x');
    std::string many;
    Refs manyLinks;
    for (int i = 0; i < 250; ++i) {
        many += "<a href=p" + std::to_string(i) + ".html>\n";
        manyLinks.push_back("/d/p" + std::to_string(i) + ".html");
    }
    const ScanCase cases[] = {
        {"case of name and extension",
         "<A HREF=Page.HTM>\n<IMG SRC=LOGO.GIF>\n",
         {"/d/Page.HTM"},
         {"/d/LOGO.GIF", ""}},
        {"blanks around =",
         "<a href = x.html >\n<a href = \"y.html\" >\n",
         {"/d/x.html", "/d/y.html"},
         {""}},
        {"first attribute only",
         "<a href=a.html title=b.html>\n<a href=c.html href=d.html>\n",
         {"/d/a.html", "/d/c.html"},
         {""}},
        {"extension is a substring",
         "<a href=notes.htmlx>\n<a href=dir.html/readme.txt>\n"
         "<a href=m.htm>\n<a href=mailto:me@here>\n<a href=map.map>\n",
         {"/d/notes.htmlx", "/d/dir.html/readme.txt", "/d/m.htm"},
         {""}},
        {"tag over two lines",
         "<a\r\nhref=x.html>\n<a href=y.html\r\n>\n",
         {"/d/x.html", "/d/y.html\r\n"},
         {""}},
        {"tag longer than 255",
         "<a title=" + big + " href=y.html>\n<a href=z.html>\n",
         {"/d/z.html"},
         {""}},
        {"duplicates once",
         "<a href=x.html><a href=\"x.html\"><a href=/d/x.html>\n",
         {"/d/x.html"},
         {""}},
        {"comment is no shelter", "<!-- see <a href=x.html> -->\n", {"/d/x.html"}, {""}},
        {"last tag of the file", "<a href=x.html>\n<a href=z.html>", {"/d/x.html"}, {""}},
        {"end-of-file mark", "<a href=x.html>\x1a", {}, {""}},
        {"mark inside the file", "<a href=x.html>\x1a<b>\n", {"/d/x.html"}, {""}},
        {"no tag at all", "just text, no tags > here\n", {}, {""}},
        {"no closing bracket", "<a href=x.html and on and on", {}, {""}},
        {"pictures and background",
         "<body background=bg.jpg><img src=a.gif><img src=\"/img/b.JPG\"><img src=a.gif>"
         "<td background=other.gif><img src=bg.jpg>\n",
         {},
         {"/d/a.gif", "/img/b.JPG", "/d/bg.jpg", "/d/bg.jpg"}},
        {"absolute and climbing",
         "<a href=http://x/y.html><a href=../../../up.html>"
         "<img src=..\\..\\p.gif>\n",
         {"/up.html"},
         {"/p.gif", ""}},
        {"lists grow", many, manyLinks, {""}},
    };
    for (const ScanCase& c : cases) {
        std::string file = Write(c.html);
        RefList links = ScanDocRefs(file, "/d/doc.html", doNotGet_);
        RefList pictures = ScanPicRefs(file, "/d/doc.html", doNotGet_);
        EXPECT_EQ(Entries(links), c.links) << c.name;
        EXPECT_EQ(Entries(pictures), c.pictures) << c.name;
        // The core gives the same on the bytes, with nothing shown.
        EXPECT_EQ(ExtractDocRefs(c.html, "/d/doc.html", doNotGet_).refs.paths, c.links) << c.name;
        EXPECT_EQ(ExtractPicRefs(c.html, "/d/doc.html", doNotGet_).refs.paths, c.pictures)
            << c.name;
    }
}

TEST_F(ScannerTest, FoundAndExcludedReferencesAreAnnounced) {
    doNotGet_[0] = "1";
    doNotGet_[1] = "/cgi";
    std::string file = Write("<a href=/cgi/x.html><a href=ok.html>\n");
    RefList links = ScanDocRefs(file, "/doc.html", doNotGet_);
    EXPECT_EQ(Entries(links), Refs{"/ok.html"});
    EXPECT_EQ(con::RowText(1).substr(0, 26), "NOT getting: /cgi/x.html  ");
    EXPECT_EQ(con::RowText(2).substr(0, 23), "because you told me so.");
    EXPECT_EQ(con::RowText(3).substr(0, 20), "found ref: /ok.html ");
}

TEST_F(ScannerTest, MissingFileYieldsNothing) {
    RefList links = ScanDocRefs(dir_ / "missing.html", "/doc.html", doNotGet_);
    EXPECT_EQ(links.Count(), 0);
    RefList pictures = ScanPicRefs(dir_ / "missing.html", "/doc.html", doNotGet_);
    EXPECT_EQ(Entries(pictures), Refs{""});
}

TEST_F(ScannerTest, ReadTagKeepsTheFirst255Characters) {
    const std::string document = "text <" + std::string(400, 'q') + "> more <b>\n";
    size_t at = 0;
    std::string tag = ReadTag(document, at);
    EXPECT_EQ(tag.size(), 255u);
    EXPECT_EQ(tag.substr(0, 2), "<q");
    EXPECT_EQ(ReadTag(document, at), "<b>");
    EXPECT_EQ(ReadTag(document, at), "");
}

TEST_F(ScannerTest, EmptiedEntriesStayInTheList) {
    EXPECT_EQ(RefList{}.Count(), 0);
    RefList list{{"/a", ""}};
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Contains("/a"));
    EXPECT_TRUE(list.Contains(""));
    EXPECT_FALSE(list.Contains("/A"));
}

// The report keeps the order of the document: what was kept and what was
// kept out, an excluded reference as often as it occurs.
TEST_F(ScannerTest, CoreReportsKeptAndExcludedInDocumentOrder) {
    doNotGet_[0] = "2";
    doNotGet_[1] = "/cgi";
    doNotGet_[2] = "priv";
    const ScanResult r = ExtractDocRefs(
        "<a href=ok.html><a href=/cgi/x.html><a href=ok.html><a href=/cgi/x.html>"
        "<a href=priv/y.htm><a href=z.html>\n",
        "/doc.html", doNotGet_);
    EXPECT_EQ(r.refs.paths, (Refs{"/ok.html", "/z.html"}));
    const std::vector<std::pair<std::string, int>> want = {{"/ok.html", 0},
                                                           {"/cgi/x.html", 1},
                                                           {"/cgi/x.html", 1},
                                                           {"/priv/y.htm", 2},
                                                           {"/z.html", 0}};
    std::vector<std::pair<std::string, int>> found;
    for (const FoundRef& f : r.found) found.emplace_back(f.path, f.exclusion);
    EXPECT_EQ(found, want);
    // Once the capacity is reached nothing more is met, exclusions neither.
    const ScanResult one = ExtractRefs("<a href=a.html><a href=/cgi/b.html>\n", "/doc.html",
                                       ScanRule{"href", ".html", ".htm", 1}, doNotGet_);
    EXPECT_EQ(one.refs.paths, Refs{"/a.html"});
    EXPECT_EQ(one.found.size(), 1u);
}

}  // namespace
}  // namespace trawler
