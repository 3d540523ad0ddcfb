// The addresses a stylesheet names, and the reference paths made of them.
#include "trawler/stylesheet.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "tests/support/fixtures.h"
#include "trawler/log.h"
#include "trawler/scanreport.h"
#include "trawler/writefail.h"

namespace trawler {
namespace {

using Refs = std::vector<std::string>;

// "i:" before an address named by "@import".
Refs Urls(std::string_view css) {
    Refs out;
    for (const CssUrl& u : CssUrls(css)) out.push_back((u.import ? "i:" : "") + u.value);
    return out;
}

TEST(Stylesheet, AddressesAsABrowserReadsThem) {
    const std::string longName(5000, 'n');
    const std::pair<std::string, Refs> cases[] = {
        // The forms of url().
        {"a { background: url(a.png) }", {"a.png"}},
        {"a{background:url('b.png')}", {"b.png"}},
        {"a{background:url(\"c.png\")}", {"c.png"}},
        {"a { background: URL(  d.png  ) }", {"d.png"}},
        {"a { background: url(  'e.png'  ) }", {"e.png"}},
        {"a { background: url(\n f.png\n) }", {"f.png"}},
        {"a { src: url(x.woff2) format('woff2'), url(y.woff) }", {"x.woff2", "y.woff"}},
        {"a{b:url(p.png)url(q.png)}", {"p.png", "q.png"}},
        // @import with a string or url(), any letter case, comments between.
        {"@import \"base.css\";", {"i:base.css"}},
        {"@import 'base.css' screen;", {"i:base.css"}},
        {"@IMPORT url(print.css) print;", {"i:print.css"}},
        {"@import url( \"q.css\" );", {"i:q.css"}},
        {"@import/* why */\"c.css\";", {"i:c.css"}},
        {"@import\n  /* a */ /* b */ url(d.css);", {"i:d.css"}},
        {"@importer \"no.css\"; @import-x url(yes.png);", {"yes.png"}},
        {"@media print { @import 'late.css'; }", {"i:late.css"}},
        // Comments and plain strings name nothing.
        {"/* url(gone.png) @import 'gone.css'; */ a{b:url(kept.png)}", {"kept.png"}},
        {"a{content:\"url(no.png)\"} b{content:'@import \"no.css\"'}", {}},
        {"a{content:\"it\\\"s url(no.png)\"}", {}},
        {"/* never closed url(no.png)", {}},
        // Not the function: a longer name ends in "url".
        {"a{b:myurl(no.png); c:-x-url(no2.png)}", {}},
        // Escapes.
        {"a{b:url(sp\\ ace.png)}", {"sp ace.png"}},
        {"a{b:url('\\61 .png')}", {"a.png"}},
        {"a{b:url(\\000062.png)}", {"b.png"}},
        {"a{b:url('li\\\nne.png')}", {"line.png"}},
        {"a{b:url(\\29.png)}", {").png"}},
        {"a{b:url('\\0 x.png')}", {"\xef\xbf\xbdx.png"}},
        // Left out: empty, fragments only, broken url() forms.
        {"a{b:url()} c{d:url('')} e{f:url(  )}", {}},
        {"a{filter:url(#shadow)} b{c:url('#x')} d{e:url(ok.png#frag)}", {"ok.png#frag"}},
        {"a{b:url(un quoted.png)} c{d:url(ok.png)}", {"ok.png"}},
        {"a{b:url(x\"y.png)} c{d:url(ok.png)}", {"ok.png"}},
        {"a{b:url(x(y).png)} c{d:url(ok.png)}", {"ok.png"}},
        {"a{b:url('a.png' junk)} c{d:url(ok.png)}", {"ok.png"}},
        {"a{b:url('broken\nline.png')} c{d:url(ok.png)}", {"ok.png"}},
        {"a{b:url(ctl\x01.png)} c{d:url(ok.png)}", {"ok.png"}},
        // The end of the stylesheet ends what is open.
        {"a{b:url(open.png", {"open.png"}},
        {"a{b:url('open.png", {"open.png"}},
        {"@import", {}},
        {"@import ", {}},
        {"url(", {}},
        {"\\", {}},
        // Other addresses are kept here; making paths of them drops them.
        {"a{b:url(data:image/png;base64,iVBO=)}", {"data:image/png;base64,iVBO="}},
        {"a{b:url(https://cdn.example/x.png)}", {"https://cdn.example/x.png"}},
        {"a{b:url(/abs.png)} c{d:url(../up.png)}", {"/abs.png", "../up.png"}},
        {"a{b:url(" + longName + ".png)}", {longName + ".png"}},
    };
    for (const auto& [css, want] : cases) EXPECT_EQ(Urls(css), want) << css;
}

class StylesheetRefs : public ::testing::Test {
  protected:
    void SetUp() override {
        con::InitForTest(80, 25);
        doNotGet_[0] = "0";
    }
    testsupport::TempDir dir_;
    ExclusionList doNotGet_;
    FailedWrites failed_;
    RunLog log_{failed_};  // never opened: the scans' reports reach the screen only
};

// Paths are made against the stylesheet's own folder and go through the
// rules a document's references go through.
TEST_F(StylesheetRefs, PathsAgainstTheStylesheet) {
    const std::string css =
        "@import 'print.css'; @import url(/common/base.css);\n"
        "body { background: url(../img/bg.png) }\n"
        "h1 { background: url(\"h1.svg\") } h2 { background: url(h1.svg) }\n"
        "i { background: url(data:image/gif;base64,R0lG) }\n"
        "j { background: url(//cdn.example/j.png) } k { background: url(http://x/k.png) }\n"
        "l { background: url(http:/top.png) } m { background: url(../../../../m.png) }\n"
        "n { background: url(sub/) } o { background: url(hidden/o.png) }\n";
    doNotGet_[0] = "1";
    doNotGet_[1] = "hidden";
    const ScanResult r = ExtractCssRefs(css, "/site/css/main.css", doNotGet_);
    EXPECT_EQ(r.refs.paths, (Refs{"/site/css/print.css", "/common/base.css", "/site/img/bg.png",
                                  "/site/css/h1.svg", "/top.png", "/m.png"}));
    EXPECT_EQ(r.refs.stylesheets,
              (std::unordered_set<std::string>{"/site/css/print.css", "/common/base.css"}));
    ASSERT_EQ(r.found.size(), 7u);
    EXPECT_EQ(r.found.back().path, "/site/css/hidden/o.png");
    EXPECT_EQ(r.found.back().exclusion, 1);
    // A stylesheet in the root; robots.txt keeps out what it disallows.
    const RobotsRules robots = ParseRobots("User-agent: *\nDisallow: /img/\n");
    const ScanResult root =
        ExtractCssRefs("a{b:url(img/x.png)} c{d:url(y.png)}", "/s.css", doNotGet_, &robots);
    EXPECT_EQ(root.refs.paths, Refs{"/y.png"});
    ASSERT_EQ(root.found.size(), 2u);
    EXPECT_TRUE(root.found[0].byRobots);
    // Full addresses of the own server count when it is given.
    const std::string absolute = "a{b:url(http://Own.org/bg.png)} c{d:url(http://x.org/y.png)}";
    EXPECT_EQ(ExtractCssRefs(absolute, "/s.css", doNotGet_).refs.paths, Refs{});
    EXPECT_EQ(ExtractCssRefs(absolute, "/s.css", doNotGet_, nullptr, "own.org").refs.paths,
              Refs{"/bg.png"});
}

TEST_F(StylesheetRefs, FetchedFileIsReported) {
    const std::string file = dir_ / "#pic1.tmp";
    testsupport::WriteFile(file, "a { background: url(p.png) } @import 'b.css';\n");
    const RefList refs = ScanCssRefs(log_, file, "/css/a.css", doNotGet_);
    EXPECT_EQ(refs.paths, (Refs{"/css/p.png", "/css/b.css"}));
    EXPECT_TRUE(refs.IsStylesheet("/css/b.css"));
    EXPECT_EQ(con::RowText(1).substr(0, 24), "found ref: /css/p.png   ");
    EXPECT_EQ(con::RowText(2).substr(0, 22), "found ref: /css/b.css ");
    EXPECT_EQ(ScanCssRefs(log_, dir_ / "missing", "/a.css", doNotGet_).Count(), 0);
}

}  // namespace
}  // namespace trawler
