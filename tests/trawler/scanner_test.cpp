// Tags and references out of HTML files.
#include "trawler/scanner.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "platform/console.h"
#include "tests/support/fixtures.h"
#include "trawler/log.h"
#include "trawler/scanreport.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

using Refs = std::vector<std::string>;

// Hands out the paths of a list for comparison, after checking that Count() agrees with the length
// of the vector. Emptied entries count too, so a picture list with no background still carries its
// closing "". The check is an EXPECT, so a mismatch is reported and the caller's own comparison
// still runs.
Refs Entries(const RefList& list) {
    EXPECT_EQ(list.Count(), static_cast<int>(list.paths.size()));
    return list.paths;
}

// One document and what the link scan and the picture scan must each make of it. The tables feed
// the same html to both scans, so a case about links also pins what the picture scan gives, which
// is at least the background entry.
struct ScanCase {
    const char* name;
    std::string html;
    Refs links;
    Refs pictures;  // the background entry last, "" when there is none
};

// Gives each test its own console, temporary folder and empty exclusion list. GoogleTest builds a
// new fixture object for every test, so a test may change doNotGet_ without touching the next one.
class ScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The scans report to the screen, so the console must stand before the first of them runs.
        // FoundAndExcludedReferencesAreAnnounced reads rows 1 to 3 back and relies on starting
        // from this set-up.
        con::InitForTest(80, 25);
        // Entry 0 holds, as text, how many entries are in use, and the patterns follow from index
        // 1. "0" therefore excludes nothing; a test that adds patterns has to raise this number
        // along with them, as "2" with entries 1 and 2.
        doNotGet_[0] = "0";
    }
    // Puts the document into the one scratch file and returns its path. Each call replaces the
    // document before it, so a case has to be scanned before the next one is written.
    std::string Write(const std::string& html) {
        std::string file = dir_ / "tmp.html";
        testsupport::WriteFile(file, html);
        return file;
    }
    testsupport::TempDir dir_;
    ExclusionList doNotGet_;
    // Must stay declared ahead of log_, which is constructed from it: members are initialised in
    // the order of their declaration.
    FailedWrites failed_;
    RunLog log_{failed_};  // never opened: the scans' reports reach the screen only
};

TEST_F(ScannerTest, ReferencesOfDocuments) {
    const std::string big(300, 'x');
    std::string many;
    Refs manyLinks;
    // All 250 names differ, so none is lost as a duplicate, and the expected list grows in step
    // with the document, which checks the order as well as the number.
    for (int i = 0; i < 250; ++i) {
        many += "<a href=p" + std::to_string(i) + ".html>\n";
        manyLinks.push_back("/d/p" + std::to_string(i) + ".html");
    }
    // Documents end in a line feed for a reason: a tag whose ">" is the very last byte is not
    // reported. "last tag of the file" pins this, with x.html found and z.html not, and an
    // end-of-file mark as the only byte behind the tag does not help either. Relative values start
    // from /d/, the folder of /d/doc.html, and ".." stops at the root, so ../../../up.html becomes
    // /up.html. A document ending may stand anywhere in the value, which is why
    // dir.html/readme.txt is a link.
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
         {"/d/x.html", "/d/y.html"},
         {""}},
        {"tag longer than 255",
         "<a title=" + big + " href=y.html>\n<a href=z.html>\n",
         {"/d/y.html", "/d/z.html"},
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
    // Each document goes through both routes, from a file with reports to the log and screen, and
    // straight from the bytes. Both must give equal lists, so a change to one route alone shows up
    // here.
    for (const ScanCase& c : cases) {
        std::string file = Write(c.html);
        RefList links = ScanDocRefs(log_, file, "/d/doc.html", doNotGet_);
        // Pictures are listed once each, then the first background is appended without a look for
        // duplicates. In "pictures and background" bg.jpg is thus listed twice, once for its img
        // tag and once as the background, while the td's other.gif comes second among the
        // backgrounds and is ignored.
        RefList pictures = ScanPicRefs(log_, file, "/d/doc.html", doNotGet_);
        EXPECT_EQ(Entries(links), c.links) << c.name;
        EXPECT_EQ(Entries(pictures), c.pictures) << c.name;
        // The core gives the same on the bytes, with nothing shown.
        EXPECT_EQ(ExtractDocRefs(c.html, "/d/doc.html", doNotGet_).refs.paths, c.links) << c.name;
        EXPECT_EQ(ExtractPicRefs(c.html, "/d/doc.html", doNotGet_).refs.paths, c.pictures)
            << c.name;
    }
}

// Attribute values as a browser reads them, one tag each: what reference
// it gives in the document /d/doc.html ("" when none).
TEST_F(ScannerTest, AttributeFormsAsBrowsersReadThem) {
    // The order of the steps can be read from the results. Character references are decoded before
    // the address is judged: &#47;/x/y.html turns into //x/y.html and is dropped as another
    // site's. Line ends go before the scheme is looked for, so a broken-up javascript: is still
    // recognised. The ending is looked for while the fragment is still there: a&#xZ1;.html is
    // accepted although the /d/a& left of it holds no .html.
    const std::pair<std::string, std::string> cases[] = {
        // Quotes run to the matching quote, whatever stands after them.
        {"<a href=\"dq.html\">", "/d/dq.html"},
        {"<a href='sq.html'>", "/d/sq.html"},
        {"<a href=\"dq.html\"\r\n alt=x>", "/d/dq.html"},
        {"<a href=\"dq.html\"\n>", "/d/dq.html"},
        {"<a href='sq.html'\talt=x>", "/d/sq.html"},
        {"<a href=\"it's.html\">", "/d/it's.html"},
        {"<a href='say \"hi\".html'>", "/d/say \"hi\".html"},
        {"<a href=\"sp ace.html\">", "/d/sp ace.html"},
        {"<a href=\"a>b.html\">", ""},  // the tag text ends inside the value
        {"<a href=\"open.html>", ""},
        {"<a href=\"\">", ""},
        // Bare values end at any white space or ">".
        {"<a href=bare.html>", "/d/bare.html"},
        {"<a href=tab.html\ttitle=x>", "/d/tab.html"},
        {"<a href=lf.html\n>", "/d/lf.html"},
        {"<a href=cr.html\r>", "/d/cr.html"},
        {"<a href=\t\r\n  spaced.html>", "/d/spaced.html"},
        {"<a href=it's.html>", "/d/it's.html"},
        // Inside quotes, blanks around the address and line ends in it
        // are not part of it.
        {"<a href=\"  lead.html  \">", "/d/lead.html"},
        {"<a href=\"bro\r\nken.html\">", "/d/broken.html"},
        {"<a href=\"t\tab.html\">", "/d/tab.html"},
        {"<a href=\"ctl\x01.html\">", ""},
        {"<a href=\"del\x7f.html\">", ""},
        // Character references.
        {"<a href=\"a7.html?x=1&amp;y=2\">", "/d/a7.html?x=1&y=2"},
        {"<a href=\"a&#49;6.html\">", "/d/a16.html"},
        {"<a href=\"&#x68;ex.html\">", "/d/hex.html"},
        {"<a href=\"&#X48;EX.html\">", "/d/HEX.html"},
        {"<a href=\"&lt;&gt;&quot;&apos;.html\">", "/d/<>\"'.html"},
        {"<a href=x&#46;html>", "/d/x.html"},
        {"<a href=\"&#233;t&#xe9;.html\">", "/d/\xc3\xa9t\xc3\xa9.html"},
        {"<a href=\"&#x1F600;.html\">", "/d/\xf0\x9f\x98\x80.html"},
        {"<a href=\"un&known;.html\">", "/d/un&known;.html"},
        {"<a href=\"a&#xZ1;.html\">", "/d/a&"},  // stays, then "#" begins the fragment
        {"<a href=\"no&amp.html\">", "/d/no&amp.html"},
        {"<a href=\"&AMP;.html\">", "/d/&AMP;.html"},
        {"<a href=\"&amp;amp;.html\">", "/d/&amp;.html"},  // decoded once
        {"<a href=\"nl&#10;.html\">", ""},
        {"<a href=\"nul&#0;.html\">", ""},
        {"<a href=\"tab&#x9;.html\">", ""},
        {"<a href=\"esc&#27;[2J.html\">", ""},
        {"<a href=\"c1&#x85;.html\">", ""},
        {"<a href=\"del&#127;.html\">", ""},
        {"<a href=\"x.html#frag&#10;\">", ""},
        // Other sites: any scheme, "//" and its backslash spellings.
        {"<a href=\"https://nghttp2.example/x.html\">", ""},
        {"<a href=HTTPS:x.html>", ""},
        {"<a href=\"ftp://files.example/f.html\">", ""},
        {"<a href=\"mailto:me@x.html\">", ""},
        {"<a href=\"javascript:go('z.html')\">", ""},
        {"<a href=\"JavaScript:z.html\">", ""},
        {"<a href=\"java\nscript:z.html\">", ""},
        {"<a href=\" \x01javascript:z.html\">", ""},
        {"<a href=\"svn+ssh://h/x.html\">", ""},
        {"<a href=\"a1.b-c:x.html\">", ""},
        {"<a href=\"c:\\windows\\x.html\">", ""},
        {"<a href=\"//elsewhere.example/y.html\">", ""},
        {"<a href=\"\\\\share\\y.html\">", ""},
        {"<a href=\"/\\escape.html\">", ""},
        {"<a href=\"http:\\\\host\\x.html\">", ""},
        {"<a href=\"&#104;ttps://x/y.html\">", ""},
        {"<a href=\"&#47;/x/y.html\">", ""},
        // Not schemes: a colon after a character no scheme has, or a
        // first character that is no letter; "http:" alone is this site.
        {"<a href=\"1a:x.html\">", "/d/1a:x.html"},
        {"<a href=\"./https://x.html\">", "/d/https://x.html"},
        {"<a href=\"dir/a:b.html\">", "/d/dir/a:b.html"},
        {"<a href=\"x.html?u=a:b\">", "/d/x.html?u=a:b"},
        {"<a href=\"http:same.html\">", "/d/same.html"},
        {"<a href=\"http:/top.html\">", "/top.html"},
        {"<a href=\"/abs.html\">", "/abs.html"},
    };
    for (const auto& [tag, want] : cases) {
        // The line feed is needed because a tag ending on the last byte of a document is not
        // reported; without it every case would come back empty.
        const std::string document = tag + "\n";
        const ScanResult r = ExtractDocRefs(document, "/d/doc.html", doNotGet_);
        // An empty want stands for no reference at all, so it has to become an empty list and not
        // a list holding one empty path.
        EXPECT_EQ(r.refs.paths, want.empty() ? Refs{} : Refs{want}) << tag;
        // A value refused for its form leaves no trace in found either. That sets it apart from an
        // excluded reference, which is missing from refs but is still reported in found.
        EXPECT_EQ(r.found.size(), want.empty() ? 0u : 1u) << tag;
    }
    // Pictures and backgrounds are read the same way.
    const ScanResult pics = ExtractPicRefs(
        "<body background='bg&amp;.jpg'><img src = 'p1.gif' ><img src=\"p&#50;.gif\"\n>"
        "<img src=\"//cdn.example/p3.gif\"><img src='data:image/gif;base64,R0lG.gif'>\n",
        "/d/doc.html", doNotGet_);
    // The body tag stands first in the document, yet its picture closes the list. &#50; is the
    // digit 2, which makes the second image p2.gif. The last two images contain .gif as well, but
    // one names another host and the other is a data: value, so neither is listed.
    EXPECT_EQ(pics.refs.paths, (Refs{"/d/p1.gif", "/d/p2.gif", "/d/bg&.jpg"}));
}

// The endings passed in replace the built-in ones: with .ICO alone, d.gif and e.jpg are gone.
// Letter case is ignored on both sides, so .ICO finds f.ico and .png finds bg.PNG. The background
// goes through the same filter, and its entry is "" when its ending is not on the list. The href
// of g.png is no picture under any of them.
TEST_F(ScannerTest, PictureEndingsFromTheSettings) {
    const std::string document =
        "<body background=\"bg.PNG\"><img src=a.png><img src='b.Svg'><img src=c.webp>"
        "<img src=d.gif><img src=e.jpg><img src=f.ico><a href=g.png>\n";
    const std::vector<std::string> modern = {".gif", ".jpg", ".png", ".svg", ".webp"};
    struct Case {
        std::vector<std::string> exts;
        Refs want;
    };
    const Case cases[] = {
        {DefaultPictureExtensions(), {"/d/d.gif", "/d/e.jpg", ""}},
        {modern, {"/d/a.png", "/d/b.Svg", "/d/c.webp", "/d/d.gif", "/d/e.jpg", "/d/bg.PNG"}},
        {{".ICO"}, {"/d/f.ico", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractPicRefs(document, "/d/doc.html", doNotGet_, c.exts).refs.paths, c.want)
            << c.exts.size();
    }
}

// AttributeValue gives nullopt both when the name does not occur and when the value holds a
// forbidden control character, whereas a value that is there but empty gives "".
// DecodeCharacterReferences likewise has two ways to treat a bad reference, to leave it as written
// or to refuse the whole value, and the two loops below take one each.
TEST_F(ScannerTest, AttributeValuesAndCharacterReferences) {
    EXPECT_EQ(AttributeValue("<a HREF='x.html'>", "href"), "x.html");
    EXPECT_EQ(AttributeValue("<a title=b.html>", "href"), std::nullopt);
    EXPECT_EQ(AttributeValue("<a href>", "href"), "ref");  // no "=": what follows the name
    EXPECT_EQ(AttributeValue("<a href=>", "href"), "");
    EXPECT_EQ(AttributeValue("<a href='a&#1;'>", "href"), std::nullopt);
    // Invalid and unknown references stay as written.
    const std::pair<const char*, const char*> decode[] = {
        {"a&amp;b&#59;&#x3b;&", "a&b;;&"},
        {"&#;&#x;&#xZ1;&#12a;&#-1;&# 1;", "&#;&#x;&#xZ1;&#12a;&#-1;&# 1;"},
        {"&#1114112;&#x110000;&#xD800;&#57343;", "&#1114112;&#x110000;&#xD800;&#57343;"},
        {"&#99999999999999999999;&#x0000000041;", "&#99999999999999999999;A"},
        {"&#1114111;", "\xf4\x8f\xbf\xbf"},
        {"&#x7ff;&#x800;&#xffff;&#160;", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xc2\xa0"},
        {"&amp&lt;;&Amp;&", "&amp<;&Amp;&"},
    };
    // The rows sit on the borders of the valid range. 1114111 is U+10FFFF, the last code point,
    // and becomes four UTF-8 bytes; 1114112 is one too many and stays as text, as do the
    // surrogates D800 and 57343 (DFFF). 7ff is the last value of two bytes and 800 the first of
    // three. Leading zeros do no harm, since &#x0000000041; is A, while a number of twenty digits
    // stays as written.
    for (const auto& [raw, want] : decode) EXPECT_EQ(DecodeCharacterReferences(raw), want) << raw;
    // One control character anywhere spoils the whole value, here from the ranges 0 to 1f and 7f
    // to 9f. The next code point above them, 160, is accepted in the table before, so the border
    // lies between 9f and a0.
    for (const char* raw : {"&#0;", "&#x1f;", "&#127;", "&#x9F;", "a&#13;b", "&#x00000;"})
        EXPECT_EQ(DecodeCharacterReferences(raw), std::nullopt) << raw;
}

TEST_F(ScannerTest, FoundAndExcludedReferencesAreAnnounced) {
    doNotGet_[0] = "1";
    // An entry matches the beginning of a longer path: /cgi keeps out /cgi/x.html.
    doNotGet_[1] = "/cgi";
    std::string file = Write("<a href=/cgi/x.html><a href=ok.html>\n");
    RefList links = ScanDocRefs(log_, file, "/doc.html", doNotGet_);
    EXPECT_EQ(Entries(links), Refs{"/ok.html"});
    // The message is 24 characters long and 26 are compared, so the two blanks at the end prove
    // that the path stops there. An excluded reference takes two rows, which puts the kept one on
    // row 3.
    EXPECT_EQ(con::RowText(1).substr(0, 26), "NOT getting: /cgi/x.html  ");
    EXPECT_EQ(con::RowText(2).substr(0, 23), "because you told me so.");
    EXPECT_EQ(con::RowText(3).substr(0, 20), "found ref: /ok.html ");
}

// A file that cannot be opened gives empty results and no error. The picture list still has its
// background entry, so its last element exists even then.
TEST_F(ScannerTest, MissingFileYieldsNothing) {
    RefList links = ScanDocRefs(log_, dir_ / "missing.html", "/doc.html", doNotGet_);
    EXPECT_EQ(links.Count(), 0);
    RefList pictures = ScanPicRefs(log_, dir_ / "missing.html", "/doc.html", doNotGet_);
    EXPECT_EQ(Entries(pictures), Refs{""});
}

TEST_F(ScannerTest, ReadTagReadsWholeTagsAndPassesOverHostileOnes) {
    const std::string longTag = "<" + std::string(400, 'q') + ">";
    // No ">" comes before the one of "<x>", so the tag text runs up to there and passes
    // kMaxTagText.
    const std::string hostile = "<" + std::string(kMaxTagText, 'h') + "<x>";
    const std::string document = "text " + longTag + " more " + hostile + "<b>\n";
    size_t at = 0;
    // The position is read and written: each call starts at it and leaves it behind the tag it
    // returns, so three calls in a row walk through the document. An empty string means that no
    // further tag was found.
    EXPECT_EQ(ReadTag(document, at), longTag);
    // The one a byte too long goes whole, the "<x>" inside it with it.
    EXPECT_EQ(ReadTag(document, at), "<b>");
    EXPECT_EQ(ReadTag(document, at), "");
    // kMaxTagText counts both brackets: one byte, kMaxTagText - 2 letters and one more byte come
    // to exactly the limit, which is still accepted.
    const std::string limit = "<" + std::string(kMaxTagText - 2, 'l') + ">";
    // The next call reads another document, so the position left over from the first one has to go
    // back to the start.
    at = 0;
    EXPECT_EQ(ReadTag(limit + "\n", at), limit);
}

// Tags as long as today's pages write them are read whole; a value longer
// than a reference path can be is left out rather than cut, and a tag
// beyond any real one is passed over. Pictures with requisites on, in
// /d/doc.html.
TEST_F(ScannerTest, LongTags) {
    const std::string alt(300, 'x');
    // 264 characters with the ending, and the link case adds .html for 269. A cut value would name
    // some other object on the server, so the expected lists hold neither of them, in full or in
    // part.
    const std::string longName = std::string(260, 'n') + ".jpg";
    // As long as the limit by itself, so any tag around it is over. In the last case a.html is
    // lost although it stands ahead of the long title, because the tag is dropped as a whole;
    // reading goes on with b.jpg and c.html behind it.
    const std::string hostile(kMaxTagText, 'h');
    const ScanCase cases[] = {
        {"srcset behind a long alt",
         "<img src=\"img/a.jpg\" alt=\"" + alt + "\" srcset=\"img/b.jpg 300w, img/c.jpg 768w\">\n",
         {},
         {"/d/img/a.jpg", "/d/img/b.jpg", "/d/img/c.jpg", ""}},
        {"href behind a long title",
         "<a title=\"" + alt + "\" href=\"p.html\">\n",
         {"/d/p.html"},
         {""}},
        {"a value longer than a path is dropped",
         "<img src=\"" + longName + "\"><a href=\"" + longName + ".html\"><img src=ok.jpg>\n",
         {},
         {"/d/ok.jpg", ""}},
        {"a hostile tag is passed over",
         "<a href=a.html title=\"" + hostile + "\"><img src=b.jpg><a href=c.html>\n",
         {"/d/c.html"},
         {"/d/b.jpg", ""}},
    };
    for (const ScanCase& c : cases) {
        // The nullptr is the place of the robots rules, and with it no reference is barred on
        // their account. Together with the empty exclusion list this leaves only the reading of
        // the tags to decide.
        EXPECT_EQ(
            ExtractDocRefs(c.html, "/d/doc.html", doNotGet_, nullptr, Requisites::On).refs.paths,
            c.links)
            << c.name;
        EXPECT_EQ(ExtractPicRefs(c.html, "/d/doc.html", doNotGet_, DefaultPictureExtensions(),
                                 nullptr, Requisites::On)
                      .refs.paths,
                  c.pictures)
            << c.name;
    }
    // Many candidates in one tag cost no more than reading them.
    std::string many = "<img srcset=\"";
    // Nine characters a round make a tag of 45,015 bytes, brackets included. It has to be read
    // whole for a.jpg to be found, so kMaxTagText cannot go below that without failing here. The
    // 5000 equal candidates then shrink to one entry.
    for (int i = 0; i < 5000; ++i) many += "a.jpg 1x,";
    many += "\">\n";
    EXPECT_EQ(ExtractPicRefs(many, "/doc.html", doNotGet_, DefaultPictureExtensions(), nullptr,
                             Requisites::On)
                  .refs.paths,
              (Refs{"/a.jpg", ""}));
}

// A list may hold entries that were emptied in place. Count() includes them, so the positions of
// the others stay as they were, and Contains() finds the empty entry like any other. Paths are
// compared by exact letter case, since /a and /A may be two objects.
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
    // Entry 1 keeps out /cgi/x.html, and entry 2, written without a leading slash, keeps out
    // /priv/y.htm. The index of the entry that matched comes back as the exclusion number.
    doNotGet_[1] = "/cgi";
    doNotGet_[2] = "priv";
    const ScanResult r = ExtractDocRefs(
        "<a href=ok.html><a href=/cgi/x.html><a href=ok.html><a href=/cgi/x.html>"
        "<a href=priv/y.htm><a href=z.html>\n",
        "/doc.html", doNotGet_);
    EXPECT_EQ(r.refs.paths, (Refs{"/ok.html", "/z.html"}));
    // The number is 0 for a kept reference and otherwise the index of the entry that kept it out.
    // /ok.html stands twice in the document but is reported once, while both meetings of
    // /cgi/x.html are there.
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
                                       ScanRule{"href", {".html", ".htm"}, 1}, doNotGet_);
    EXPECT_EQ(one.refs.paths, Refs{"/a.html"});
    EXPECT_EQ(one.found.size(), 1u);
}

// With requisites on: what each document gives in /d/doc.html, links and
// pictures (the background entry last), under today's picture endings.
TEST_F(ScannerTest, PageRequisitesAndFrames) {
    // The scans run with the default picture endings, and .svg, .webp, .js and .css still come
    // through: a requisite is taken for its tag and attribute, not its ending. Words in rel are
    // compared whole, so "preloaded" and "dns-prefetch" load nothing. In a style attribute url()
    // counts but @import does not, and a style element left open is read to the end of the
    // document. Frames still need a document ending, which is why map.png and dir/ are in neither
    // list.
    const ScanCase cases[] = {
        {"stylesheet, script and icons, any ending",
         "<link rel=stylesheet href=s.css><LINK REL=\"Shortcut Icon\" HREF=\"/favicon.ico\">"
         "<link rel=\"icon\" href=i.png><script src=\"js/app.js?v=2\"></script>\n",
         {},
         {"/d/s.css", "/favicon.ico", "/d/i.png", "/d/js/app.js?v=2", ""}},
        {"other links are no requisites",
         "<link rel=alternate href=feed.xml><link rel=next href=n.html>"
         "<link rel=preconnect href=/x><link rel=dns-prefetch href=/y><link href=no-rel.css>\n",
         {"/d/n.html"},
         {""}},
        {"what else a link loads",
         "<link rel=preload href=f.woff2 as=font crossorigin><link rel=modulepreload href=m.js>"
         "<link rel=manifest href=/site.webmanifest><link rel=apple-touch-icon href=t.png>"
         "<link rel=\"mask-icon\" href=s.svg color=#000><link rel=PREFETCH href=next.json>"
         "<link rel=\"Preload\" as=image href=hero.webp><link rel=preloaded href=no.js>\n",
         {},
         {"/d/f.woff2", "/d/m.js", "/site.webmanifest", "/d/t.png", "/d/s.svg", "/d/next.json",
          "/d/hero.webp", ""}},
        {"the page's own CSS",
         "<style>@font-face{src:url('/fonts/a.woff2')} body{background:url(img/c.jpg)}</style>"
         "<div style=\"background-image:url(img/b.jpg)\"><p style='x:url(\"q.png\")'>"
         "<STYLE media=print>@import 'p.css'; /* url(no.png) */</STYLE>\n",
         {},
         {"/fonts/a.woff2", "/d/img/c.jpg", "/d/img/b.jpg", "/d/q.png", "/d/p.css", ""}},
        {"CSS only where CSS stands",
         "<p>url(text.png)</p><style>a{b:url(in.png)}</style><p>url(after.png)"
         "<div style=\"@import 'no.css'; c:url(d.png)\" title=\"url(t.png)\">"
         "<style><style>x{y:url(once.png)}\n",
         {},
         {"/d/in.png", "/d/d.png", "/d/once.png", ""}},
        {"srcset of img and source, src as well",
         "<img srcset=\"a.png 1x, b.png 2x\" src=c.gif>"
         "<picture><source srcset=\"w.webp 640w,x.webp\"><img src=\"y.jpg\"></picture>\n",
         {},
         {"/d/c.gif", "/d/a.png", "/d/b.png", "/d/w.webp", "/d/x.webp", "/d/y.jpg", ""}},
        {"srcset elsewhere is nothing",
         "<div srcset=a.png><video poster=p.png src=m.mp4></video>\n",
         {},
         {"/d/p.png", "/d/m.mp4", ""}},
        {"embedded objects, audio, video, their sources and tracks",
         "<object data=movie.swf type=x><embed src=/e/clip.svg><audio src=\"a.ogg\">"
         "<video><source src=v.webm type=video/webm><track src=subs.vtt></video>"
         "<source srcset=s.webp src=s2.webp><embed src=pic.gif><object data=#frag>\n",
         {},
         {"/d/movie.swf", "/e/clip.svg", "/d/a.ogg", "/d/v.webm", "/d/subs.vtt", "/d/s.webp",
          "/d/s2.webp", "/d/pic.gif", ""}},
        {"image buttons only",
         "<input type=IMAGE src=go.svg><input type=text src=no.svg><input src=no2.svg>\n",
         {},
         {"/d/go.svg", ""}},
        {"an image button's picture once", "<input type=image src=b.gif>\n", {}, {"/d/b.gif", ""}},
        {"whole names: srcset is not src, a value is no name",
         "<img srcset=big.gif data-src=lazy.gif alt=\"src=alt.gif\">\n",
         {},
         {"/d/big.gif", ""}},
        {"frames and iframes naming documents",
         "<frameset><frame src=top.html><FRAME SRC=\"menu.htm\"></frameset>"
         "<iframe src=\"/in.html#x\"></iframe><iframe src=map.png><frame src=dir/>\n",
         {"/d/top.html", "/d/menu.htm", "/in.html"},
         {""}},
        {"fragments, folders, other sites and data are dropped",
         "<link rel=stylesheet href=\"#\"><script src=\"\"></script><script src=\"/\">"
         "<script src=\"//cdn.example/x.js\"></script><link rel=icon href=\"data:,x\">"
         "<img srcset=\"data:image/png;base64,iVB=,A 1x, ok.png 2x\">\n",
         {},
         {"/d/ok.png", ""}},
        {"duplicates once, the background last",
         "<body background=bg.gif><script src=a.js><script src=./a.js>"
         "<link rel=stylesheet href=a.js>\n",
         {},
         {"/d/a.js", "/d/bg.gif"}},
    };
    // These cases go through the file scans, with the report to log and screen; the checks after
    // the loop use the core on bytes.
    for (const ScanCase& c : cases) {
        std::string file = Write(c.html);
        RefList links = ScanDocRefs(log_, file, "/d/doc.html", doNotGet_, nullptr, Requisites::On);
        RefList pictures = ScanPicRefs(log_, file, "/d/doc.html", doNotGet_,
                                       DefaultPictureExtensions(), nullptr, Requisites::On);
        EXPECT_EQ(Entries(links), c.links) << c.name;
        EXPECT_EQ(Entries(pictures), c.pictures) << c.name;
    }
    // Stylesheets are known as such, whatever their ending; ".css" is one.
    const ScanResult r = ExtractPicRefs(
        "<link rel=\"alternate stylesheet\" href=alt><link rel=stylesheet href=/s.php>"
        "<script src=x.CSS?v=1>\n",
        "/d/doc.html", doNotGet_, DefaultPictureExtensions(), nullptr, Requisites::On);
    EXPECT_EQ(r.refs.paths, (Refs{"/d/alt", "/s.php", "/d/x.CSS?v=1", ""}));
    EXPECT_TRUE(r.refs.IsStylesheet("/d/alt"));
    EXPECT_TRUE(r.refs.IsStylesheet("/s.php"));
    EXPECT_TRUE(r.refs.IsStylesheet("/d/x.CSS?v=1"));
    EXPECT_FALSE(r.refs.IsStylesheet("/d/x.css.js"));
    // A preloaded stylesheet and an import of the page's own CSS are
    // stylesheets too, so what they name is followed.
    const ScanResult own = ExtractPicRefs(
        "<link rel=preload as=style href=pre.php><style>@import url(imp.php);</style>"
        "<link rel=preload as=script href=s.php>\n",
        "/d/doc.html", doNotGet_, DefaultPictureExtensions(), nullptr, Requisites::On);
    EXPECT_EQ(own.refs.paths, (Refs{"/d/pre.php", "/d/imp.php", "/d/s.php", ""}));
    // s.php is preloaded as a script, so it is in the list but not in this set. The set has no
    // order, hence the comparison with another set and not with Refs.
    EXPECT_EQ(own.refs.stylesheets, (std::unordered_set<std::string>{"/d/pre.php", "/d/imp.php"}));
    // Requisites are kept out like pictures, each meeting told.
    doNotGet_[0] = "1";
    // Both the script and the srcset picture lie under /js/, so one entry bars references from two
    // kinds of tag.
    doNotGet_[1] = "/js/";
    const ScanResult kept = ExtractPicRefs(
        "<script src=/js/a.js></script><img srcset=\"/js/b.png\"><script src=ok.js>\n",
        "/d/doc.html", doNotGet_, DefaultPictureExtensions(), nullptr, Requisites::On);
    EXPECT_EQ(kept.refs.paths, (Refs{"/d/ok.js", ""}));
    // An ASSERT, because the lines below index into found and would read past its end if it were
    // shorter. The three are the two excluded references and the kept ok.js.
    ASSERT_EQ(kept.found.size(), 3u);
    EXPECT_EQ(kept.found[0].exclusion, 1);
    EXPECT_EQ(kept.found[1].exclusion, 1);
    // The rule matches the start of a path, so /d/ok bars /d/ok.js. The /js/ entry is still in the
    // exclusion list but does not fit this path, which leaves the robots rules as the only cause.
    const RobotsRules robots = ParseRobots("User-agent: *\nDisallow: /d/ok\n");
    const ScanResult barred = ExtractPicRefs("<script src=ok.js>\n", "/d/doc.html", doNotGet_,
                                             DefaultPictureExtensions(), &robots, Requisites::On);
    // A barred script leaves just the empty background entry, and the report marks the reference
    // as kept out by the robots rules so that it can be told apart from an exclusion.
    EXPECT_EQ(barred.refs.paths, Refs{""});
    ASSERT_EQ(barred.found.size(), 1u);
    EXPECT_TRUE(barred.found[0].byRobots);
}

// Requisites off: none of the new tags count, and "src" is still found
// anywhere in the tag, as before.
TEST_F(ScannerTest, RequisitesOffScanAsBefore) {
    const std::string document =
        "<link rel=stylesheet href=s.css><script src=a.js></script><frame src=f.html>"
        "<img srcset=\"x.gif 1x\" src=y.gif><video poster=p.gif>\n";
    EXPECT_EQ(ExtractDocRefs(document, "/doc.html", doNotGet_).refs.paths, Refs{});
    // The search meets the letters src first inside srcset and takes that value whole, blank and
    // descriptor included. It contains .gif, so it passes as the picture "/x.gif 1x", and y.gif
    // behind it is not looked at. The odd path is expected here on purpose: with the switch off
    // the results must not change.
    EXPECT_EQ(ExtractPicRefs(document, "/doc.html", doNotGet_).refs.paths, (Refs{"/x.gif 1x", ""}));
}

// DOCUMENTS and ABSOLUTE: which "href" values are links, and full
// addresses of the site's own server.
TEST_F(ScannerTest, DocumentEndingsAnyAndOwnServer) {
    const std::string document =
        "<a href=a.html><a href=p.php?id=3><a href=/blog/><a href=/about>"
        "<a href=files/manual.pdf><a href=#top><a href=\"\"><a href=mailto:x@y.org>"
        "<a href=\"javascript:void(0)\"><a hreflang=de href=de.html>"
        "<link rel=stylesheet href=s.css><link rel=next href=/page/2><base href=/d/>"
        "<link rel=\"shortcut icon\" href=f.gif><a href=http://www.site.org/abs>"
        "<a href=//other.org/x.html><area href=map/area1><div data-href=x>"
        "<img src=http://www.site.org/i/p.gif><img src=http://other.org/q.gif>\n";
    SiteRefs endings;
    // Like the picture endings these replace the built-in ones, so a.html is no link under them,
    // and .PDF matches manual.pdf in spite of its letter case.
    endings.documentExts = {".php", ".PDF"};
    SiteRefs any;
    // Every ending is now accepted, and none at all, but the value must still name an object on
    // this server: #top, the empty value, mailto: and javascript: stay out. So do the stylesheet
    // and icon links and the base tag, while rel=next is a link.
    any.anyDocument = true;
    SiteRefs absolute = any;
    absolute.ownServer = "www.site.org";
    struct Case {
        const char* name;
        SiteRefs site;
        Refs links;
        Refs pictures;
    };
    // de.html shows two ways of finding the attribute. With a list of endings hreflang=de is met
    // first and "de" has no document ending, so the tag gives nothing; with any document the name
    // is matched whole and the real href gives /d/de.html.
    const Case cases[] = {
        // "hreflang" is taken for "href", as ever.
        {"today's endings", SiteRefs{}, {"/d/a.html"}, {""}},
        {"other endings", endings, {"/d/p.php?id=3", "/d/files/manual.pdf"}, {""}},
        {"any",
         any,
         {"/d/a.html", "/d/p.php?id=3", "/blog/", "/about", "/d/files/manual.pdf", "/d/de.html",
          "/page/2", "/d/map/area1"},
         {""}},
        {"any, with the own server",
         absolute,
         {"/d/a.html", "/d/p.php?id=3", "/blog/", "/about", "/d/files/manual.pdf", "/d/de.html",
          "/page/2", "/abs", "/d/map/area1"},
         {"/i/p.gif", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            ExtractDocRefs(document, "/d/doc.html", doNotGet_, nullptr, Requisites::Off, c.site)
                .refs.paths,
            c.links)
            << c.name;
        EXPECT_EQ(ExtractPicRefs(document, "/d/doc.html", doNotGet_, DefaultPictureExtensions(),
                                 nullptr, Requisites::Off, c.site)
                      .refs.paths,
                  c.pictures)
            << c.name;
    }

    // Frames are links by the same rule; with requisites on they join the
    // links, and the frame scan gives them alone.
    const std::string frameset =
        "<frameset><frame src=top.html><frame src=/menu></frameset><iframe src=map.png>"
        "<a href=x.html>\n";
    // Without settings a frame needs .html or .htm, so only top.html is left. x.html has the right
    // ending but belongs to an a tag, which this scan passes over.
    EXPECT_EQ(ExtractFrameRefs(frameset, "/d/doc.html", doNotGet_).refs.paths, Refs{"/d/top.html"});
    // With any document allowed /menu needs no ending, and map.png in the iframe is taken as a
    // link although it looks like a picture.
    EXPECT_EQ(ExtractFrameRefs(frameset, "/d/doc.html", doNotGet_, nullptr, any).refs.paths,
              (Refs{"/d/top.html", "/menu", "/d/map.png"}));
    EXPECT_EQ(
        ExtractDocRefs(frameset, "/d/doc.html", doNotGet_, nullptr, Requisites::On, any).refs.paths,
        (Refs{"/d/top.html", "/menu", "/d/map.png", "/d/x.html"}));
    // On a page with a query, a query alone and a relative address
    // start from the page's own path, not from its query.
    EXPECT_EQ(ExtractDocRefs("<a href=\"?page=2\"><a href=item.php?id=1&amp;from=/x/y>\n",
                             "/d/list.php?page=1/2", doNotGet_, nullptr, Requisites::Off, any)
                  .refs.paths,
              (Refs{"/d/list.php?page=2", "/d/item.php?id=1&from=/x/y"}));
    // Links go through the exclusion list like any other reference.
    ExclusionList excluded = doNotGet_;
    excluded[0] = "1";
    // The one entry covers both /about and /about/team below it. It is set in a copy, so doNotGet_
    // stays empty.
    excluded[1] = "/about";
    EXPECT_EQ(ExtractDocRefs("<a href=/about><a href=/about/team><a href=/b>\n", "/doc.html",
                             excluded, nullptr, Requisites::Off, any)
                  .refs.paths,
              Refs{"/b"});
}

TEST_F(ScannerTest, WholeAttributeNames) {
    // Unlike AttributeValue this reads the tag name by name, so srcset, data-src and text inside
    // another value are not mistaken for src. nullopt means there is no such attribute, "" that it
    // stands there without a value. A slash parts names like a blank does. In "=src=a.gif" the
    // stray sign belongs to the name, so that is not src and b.gif is taken.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"<img src=a.gif>", "a.gif"},
        {"<IMG SRC = 'a.gif' >", "a.gif"},
        {"<img srcset=x src=a.gif>", "a.gif"},
        {"<img alt=\"src=x.gif\" src=a.gif>", "a.gif"},
        {"<img data-src=x.gif>", std::nullopt},
        {"<img/src=a.gif>", "a.gif"},
        {"<img src>", ""},
        {"<img src src=a.gif>", ""},  // the first counts
        {"<img src=a&amp;b.gif>", "a&b.gif"},
        {"<img alt='open src=a.gif>", std::nullopt},  // the quote runs on
        {"<src=a.gif>", std::nullopt},                // that is the tag's name
        {"<img =src=a.gif src=b.gif>", "b.gif"},
        {"<img\r\nsrc=\"a.gif\"\r\n>", "a.gif"},
    };
    for (const auto& [tag, want] : cases) EXPECT_EQ(NamedAttribute(tag, "src"), want) << tag;
    // The name comes back in small letters and stops at white space, a slash or the closing
    // bracket. A comment gives "!--", so callers can tell it from a real tag.
    EXPECT_EQ(TagName("<IFRAME src=x>"), "iframe");
    EXPECT_EQ(TagName("<br/>"), "br");
    EXPECT_EQ(TagName("<!-- x -->"), "!--");
}

TEST_F(ScannerTest, SrcsetCandidates) {
    // A comma ends a candidate only when it closes the address or follows the descriptors:
    // "a.png,b.png" is one address, "a.png, b.png" two. Commas inside brackets do not part
    // anything, so "(x, y) 1x" belongs to a.png, and a bracket left open swallows all that
    // follows, b.png with it. Commas in front of an address are skipped, which makes " , , " an
    // empty list.
    const std::pair<std::string, Refs> cases[] = {
        {"a.png", {"a.png"}},
        {"a.png 1x, b.png 2x", {"a.png", "b.png"}},
        {"a.png 1x,b.png 2x", {"a.png", "b.png"}},
        {"a.png,b.png", {"a.png,b.png"}},  // a comma inside an address stays
        {"a.png, b.png", {"a.png", "b.png"}},
        {"  a.png  640w ,\n\tb.png\t1280w  ", {"a.png", "b.png"}},
        {"a.png,, ,b.png", {"a.png", "b.png"}},
        {",,a.png", {"a.png"}},
        {"a.png (x, y) 1x, b.png", {"a.png", "b.png"}},
        {"data:image/png;base64,AAA= 1x, c.png 2x", {"data:image/png;base64,AAA=", "c.png"}},
        {"", {}},
        {" , , ", {}},
        {"a.png 1x 2x 3x junk, b.png", {"a.png", "b.png"}},
        {"a.png (unclosed, b.png", {"a.png"}},
    };
    // This step only splits. The data: address is handed out like the others, and it is the scan
    // that drops it afterwards, as the PageRequisitesAndFrames case with ok.png shows.
    for (const auto& [srcset, want] : cases) EXPECT_EQ(SrcsetUrls(srcset), want) << srcset;
}

}  // namespace
}  // namespace trawler
