// Pages and stylesheets made readable from the disk, on buffers: each
// reference form a page can hold, against a mirror given as a set of files.
#include "trawler/convert.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "trawler/references.h"

namespace trawler {
namespace {

// The port belongs to the name: addresses in the cases count as the site's own when they carry
// example.test:8080, in whatever letter case and also with https or no scheme at all.
constexpr char kServer[] = "example.test:8080";
constexpr char kOrigin[] = "http://example.test:8080";

// The mirror holds exactly these files (relative to LocalPath); a page's
// alias is where references to it lead.
MirrorView Mirror(std::set<std::string> files) {
    // The set is captured by value because the lambda is handed out in the returned view, after
    // the parameter is gone. A path is first turned into a file name relative to the mirror's
    // root, with no leading slash. The file itself must be in the set; an alias alone does not
    // make it present. For /q.php the name is q.php, and since q.php#.html is there too, that
    // alias is returned.
    auto fileOf = [files](const std::string& path) -> std::optional<std::string> {
        const LocalPlace place = LocalPlaceOf("", path, ObjectKind::Document);
        const std::string rel = place.relDir.empty() ? place.name : place.relDir + "/" + place.name;
        if (files.count(rel) == 0) return std::nullopt;
        if (files.count(rel + "#.html") != 0) return rel + "#.html";
        return rel;
    };
    return MirrorView{kOrigin, kServer, fileOf};
}

// Both dir/x%20y.html and dir/x y.html are here so that the cases can tell a name holding a
// literal %20 from one holding a blank. q.php has its alias while p.php?id=3 has none, which
// covers both answers of the lookup. img/c.png is left out on purpose: the srcset case needs one
// candidate that goes to the server.
const std::set<std::string> kFiles = {
    "dir/page.html",  "dir/b.html",       "dir/sub/index.html",
    "dir/sub/x.html", "about/index.html", "p.php?id=3",
    "img/p.gif",      "img/a.png",        "img/b.png",
    "css/s.css",      "dir/x%20y.html",   "dir/x y.html",
    "q.php",          "q.php#.html",
};

// The input and the whole expected output, compared exactly, so the text around a reference is
// checked as well. The stylesheet test uses the same type, with CSS text in html.
struct Case {
    const char* html;
    const char* want;
};

// A reference passes through two steps: it is resolved to a path on the server, then written
// either relative to the page's folder or as a server address. /p.php?id=3 is the file p.php?id=3
// in the mirror, so its question mark is written %3F, or a browser would cut the name there. In a
// server address the question mark stays, because the server has to see the query. Rewritten
// attribute values come out in double quotes, which is why quotes inside a style attribute become
// &quot;.
TEST(Convert, EachReferenceFormOfAPage) {
    const Case cases[] = {
        // relative, absolute path, full addresses of the site
        {"<a href=\"b.html\">", "<a href=\"b.html\">"},
        {"<img src=\"/img/p.gif\">", "<img src=\"../img/p.gif\">"},
        {"<a href=\"http://example.test:8080/dir/b.html#s\">", "<a href=\"b.html#s\">"},
        {"<a href=\"HTTPS://EXAMPLE.test:8080/img/p.gif\">", "<a href=\"../img/p.gif\">"},
        {"<a href=\"//example.test:8080/about\">", "<a href=\"../about/index.html\">"},
        {"<a href=\"http:b.html\">", "<a href=\"b.html\">"},
        // folders, queries, fragments
        {"<a href=\"sub/\">", "<a href=\"sub/index.html\">"},
        {"<a href=\"/about/\">", "<a href=\"../about/index.html\">"},
        {"<a href=\"/p.php?id=3\">", "<a href=\"../p.php%3Fid=3\">"},
        {"<a href=\"/q.php#a\">", "<a href=\"../q.php%23.html#a\">"},
        {"<a href=\"#top\">", "<a href=\"#top\">"},
        {"<a href=\"sub/x.html#part\">", "<a href=\"sub/x.html#part\">"},
        // names a browser would read otherwise
        {"<a href=\"x%20y.html\">", "<a href=\"x%2520y.html\">"},
        {"<a href=\"x y.html\">", "<a href=\"x%20y.html\">"},
        // what the mirror lacks (excluded, not got): the server's address
        {"<a href=\"/private/x.html\">", "<a href=\"http://example.test:8080/private/x.html\">"},
        {"<a href=\"new page.html#n\">",
         "<a href=\"http://example.test:8080/dir/new%20page.html#n\">"},
        {"<a href=\"/p.php?id=3&amp;x=1\">",
         "<a href=\"http://example.test:8080/p.php?id=3&amp;x=1\">"},
        {"<a href=\"/q?a=&quot;b&quot;c\">", "<a href=\"http://example.test:8080/q?a=%22b%22c\">"},
        // other sites and schemes stay
        {"<a href=\"http://other.test/x.html\">", "<a href=\"http://other.test/x.html\">"},
        {"<a href=\"//other.test/b.html\">", "<a href=\"//other.test/b.html\">"},
        {"<a href=\"mailto:me@example.test\">", "<a href=\"mailto:me@example.test\">"},
        {"<a href=\"javascript:go('/b.html')\">", "<a href=\"javascript:go('/b.html')\">"},
        {"<img src=\"data:image/gif;base64,R0lG\">", "<img src=\"data:image/gif;base64,R0lG\">"},
        {"<a href=\"\">", "<a href=\"\">"},
        // letter case, bare and single-quoted values, blanks around
        {"<IMG SRC=\"/img/p.gif\" ALT=x>", "<IMG SRC=\"../img/p.gif\" ALT=x>"},
        {"<img src=/img/p.gif alt=x>", "<img src=\"../img/p.gif\" alt=x>"},
        {"<img src = '/img/p.gif'>", "<img src = \"../img/p.gif\">"},
        {"<a href=\" b.html \">", "<a href=\"b.html\">"},
        // srcset candidates, each on its own
        {"<img srcset=\"/img/a.png 1x, /img/b.png 2x,/img/c.png 3x\">",
         "<img srcset=\"../img/a.png 1x, ../img/b.png 2x,http://example.test:8080/img/c.png "
         "3x\">"},
        // stylesheets: attribute, element, @import
        {"<div style=\"background: url('/img/p.gif')\">",
         "<div style=\"background: url(&quot;../img/p.gif&quot;)\">"},
        {"<style>@import \"/css/s.css\";\nb{background:url(/img/p.gif)}</style>",
         "<style>@import url(\"../css/s.css\");\nb{background:url(\"../img/p.gif\")}</style>"},
        {"<link rel=stylesheet href=\"../css/s.css\">",
         "<link rel=stylesheet href=\"../css/s.css\">"},
        // frames, objects, forms, backgrounds, posters
        {"<frame src=\"/dir/b.html\" name=m>", "<frame src=\"b.html\" name=m>"},
        {"<iframe src=\"sub/\"></iframe>", "<iframe src=\"sub/index.html\"></iframe>"},
        {"<object data=\"/img/p.gif\"></object>", "<object data=\"../img/p.gif\"></object>"},
        {"<body background=/img/p.gif>", "<body background=\"../img/p.gif\">"},
        {"<form action=\"/cgi/find\">", "<form action=\"http://example.test:8080/cgi/find\">"},
        // a refresh, an SVG picture
        {"<meta http-equiv=\"refresh\" content=\"0; url=/dir/b.html\">",
         "<meta http-equiv=\"refresh\" content=\"0; url=b.html\">"},
        {"<META HTTP-EQUIV=Refresh CONTENT=\"5;URL='/none.html'\">",
         "<META HTTP-EQUIV=Refresh CONTENT=\"5;URL='http://example.test:8080/none.html'\">"},
        {"<meta http-equiv=refresh content=\"3\">", "<meta http-equiv=refresh content=\"3\">"},
        {"<meta name=x content=\"0; url=/dir/b.html\">",
         "<meta name=x content=\"0; url=/dir/b.html\">"},
        {"<svg><image xlink:href=\"/img/p.gif\"/><use xlink:href=\"#i\"/></svg>",
         "<svg><image xlink:href=\"../img/p.gif\"/><use xlink:href=\"#i\"/></svg>"},
        // look-alikes that are no references
        {"<p data-href=\"/b.html\" title=\"src=/b.html\">",
         "<p data-href=\"/b.html\" title=\"src=/b.html\">"},
        {"<!-- <a href=\"/dir/b.html\"> -->", "<!-- <a href=\"/dir/b.html\"> -->"},
        {"<script>var s = '<a href=\"/dir/b.html\">';</script><a href=/dir/b.html>",
         "<script>var s = '<a href=\"/dir/b.html\">';</script><a href=\"b.html\">"},
        {"a < b and <a href=\"b.html", "a < b and <a href=\"b.html"},
        // a frameset's fallback is read as the crawl reads it
        {"<noframes><a href=/dir/b.html>b</a></noframes>",
         "<noframes><a href=\"b.html\">b</a></noframes>"},
        {"<SCRIPT>x('<img src=/img/p.gif>')</Script><img src=/img/p.gif>",
         "<SCRIPT>x('<img src=/img/p.gif>')</Script><img src=\"../img/p.gif\">"},
    };
    // The first value is the page's path on the server, from which its references are resolved;
    // the second is its folder in the mirror, from which the new ones are written. So /img/p.gif,
    // seen from dir, becomes ../img/p.gif.
    const ConvertSource page{"/dir/page.html", "dir"};
    for (const Case& c : cases)
        EXPECT_EQ(ConvertHtml(c.html, page, Mirror(kFiles)), c.want) << c.html;
}

// A base left pointing at the server would send the rewritten relative references there instead of
// to the disk. Only its href is removed; target=_top stays. The second case has the link before
// the base, so the base must be known before the first reference is converted.
TEST(Convert, BaseOnTheSiteGoesItsEffectStays) {
    const ConvertSource page{"/dir/page.html", "dir"};
    // In the first case x.html under /dir/sub/ is /dir/sub/x.html, which from the folder dir is
    // sub/x.html.
    const Case cases[] = {
        {"<base href=\"/dir/sub/\"><a href=\"x.html\"><a href=\"/img/p.gif\">",
         "<base><a href=\"sub/x.html\"><a href=\"../img/p.gif\">"},
        {"<a href=\"x.html\"><BASE target=_top HREF=sub/>",
         "<a href=\"sub/x.html\"><BASE target=_top>"},
        {"<base href=\"http://example.test:8080/\"><a href=\"about\">",
         "<base><a href=\"../about/index.html\">"},
        // Under another site's base, only full addresses of ours change.
        {"<base href=\"http://other.test/\"><a href=\"b.html\">"
         "<a href=\"http://example.test:8080/dir/b.html\">",
         "<base href=\"http://other.test/\"><a href=\"b.html\"><a href=\"b.html\">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertHtml(c.html, page, Mirror(kFiles)), c.want) << c.html;
}

TEST(Convert, StylesheetReferencesStartAtTheSheet) {
    // In this sheet ../img/p.gif means /img/p.gif, and from the folder css it is again
    // ../img/p.gif: the path stays the same, but the value gains quotes. The sheet's reference to
    // itself becomes just s.css.
    const ConvertSource sheet{"/css/s.css", "css"};
    // An @import given as a plain string comes out in the url() form. References that are not
    // rewritten, such as #blur or another site's address, keep their original unquoted spelling.
    const Case cases[] = {
        {"@import '/css/s.css';", "@import url(\"s.css\");"},
        {".a{background:url(../img/p.gif)} .b{background:url( \"/none.png\" )}",
         ".a{background:url(\"../img/p.gif\")} .b{background:url(\"http://example.test:8080/"
         "none.png\")}"},
        {"/* url(/img/p.gif) */ .c{content:\"url(/img/p.gif)\"}",
         "/* url(/img/p.gif) */ .c{content:\"url(/img/p.gif)\"}"},
        {".d{background:url(http://other.test/p.gif)}",
         ".d{background:url(http://other.test/p.gif)}"},
        {".e{filter:url(#blur)}", ".e{filter:url(#blur)}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertCss(c.html, sheet, Mirror(kFiles)), c.want) << c.html;
}

TEST(Convert, RelativeFileReferences) {
    // Both names are relative to the mirror's root, and an empty fromDir is the root itself.
    // toFile is a raw file name, not an address, so nothing in it is escaped yet.
    struct Ref {
        const char* fromDir;
        const char* toFile;
        const char* want;
    };
    // Shared leading folders are dropped and each remaining folder of fromDir gives one "../": a/b
    // to a/c.html shares a, leaving one step up, while a/b to x/y/z.gif shares nothing and needs
    // two. A percent sign in a name becomes %25, so %252F turns into %25252F and decodes back to
    // the real name. An unescaped colon in a:b.html would make a browser read a as a scheme. Bytes
    // outside ASCII are escaped one by one.
    const Ref refs[] = {
        {"", "a/b.html", "a/b.html"},
        {"a/b", "a/c.html", "../c.html"},
        {"a/b", "x/y/z.gif", "../../x/y/z.gif"},
        {"a", "a/index.html", "index.html"},
        {"a/b", "index.html", "../../index.html"},
        {"", "p.php?id=%252F", "p.php%3Fid=%25252F"},
        {"", "p.php#.html", "p.php%23.html"},
        {"", "a:b.html", "a%3Ab.html"},
        {"", "x y&z.html", "x%20y%26z.html"},
        {"", "\xC3\xA9t\xC3\xA9.html", "%C3%A9t%C3%A9.html"},
    };
    for (const Ref& r : refs) EXPECT_EQ(RelativeFileRef(r.fromDir, r.toFile), r.want) << r.toFile;
}

TEST(Convert, PagesABrowserWouldShowAsTextGetAnAlias) {
    // An empty alias means the name needs none. The ending of the whole name decides, in any
    // letter case: A.HTM is fine as it is, but index.html?x ends in the query and gets #.html
    // added.
    const std::pair<const char*, const char*> names[] = {
        {"index.html", ""},
        {"A.HTM", ""},
        {"page.html?id=2", "page.html?id=2#.html"},
        {"p.php", "p.php#.html"},
        {"index.html?x", "index.html?x#.html"},
        {"", ""},
    };
    for (const auto& [name, alias] : names) EXPECT_EQ(PageAlias(name), alias) << name;
}

// Converting again starts from the server's copy, so it gives the same
// file; and only a file ending with the mark of that very copy counts as
// its conversion.
TEST(Convert, MarkTiesAConversionToItsServerCopy) {
    const std::string server = "<html><a href=\"/dir/b.html\">b</a></html>\n";
    const ConvertSource page{"/dir/page.html", "dir"};
    // The mark is made from the server's text, not from the converted text it is appended to.
    const std::string converted =
        ConvertHtml(server, page, Mirror(kFiles)) + ConversionMark(server, Convertible::Page);
    // One of the two newlines is the page's own and the other opens the mark, so the mark starts
    // on a fresh line even after a page without a final newline.
    EXPECT_TRUE(converted.starts_with("<html><a href=\"b.html\">b</a></html>\n\n<!-- "));
    EXPECT_TRUE(converted.ends_with(" -->\n"));
    EXPECT_TRUE(IsConversionOf(converted, server));
    // A single added blank makes it a different server copy, and the old conversion no longer
    // matches.
    EXPECT_FALSE(IsConversionOf(converted, server + " "));
    // A page just fetched carries no mark, so it is not taken for a conversion even when it equals
    // the server's copy.
    EXPECT_FALSE(IsConversionOf(server, server));
    const std::string sheet = "a{background:url(/img/p.gif)}";
    // The kind chooses the comment syntax of the mark, since an HTML comment would not be a
    // comment in CSS.
    const std::string css = ConvertCss(sheet, {"/css/s.css", "css"}, Mirror(kFiles)) +
                            ConversionMark(sheet, Convertible::Stylesheet);
    EXPECT_TRUE(css.ends_with(" */\n"));
    // The check is not told the kind; it recognises the mark of a stylesheet as well as that of a
    // page.
    EXPECT_TRUE(IsConversionOf(css, sheet));
    // A page that holds no reference is converted to itself and the mark.
    EXPECT_EQ(ConvertHtml("<p>plain</p>", page, Mirror(kFiles)), "<p>plain</p>");
}

}  // namespace
}  // namespace trawler
