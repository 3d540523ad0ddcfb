// End to end: a page that writes its references in every form a browser
// accepts (quotes of both kinds, bare values, line ends and tabs around
// and inside them, character references, schemes and other servers),
// mirrored by `trawler` over HTTP. The server's requests show what was
// followed; the log shows what was found, one clean line each.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/trawler/crawl_fixture.h"

namespace crawltest {
namespace {

struct Form {
    std::string markup;  // one tag of the start page
    std::string path;    // what it names on this site, "" when nothing
};

// Each form once; the paths are the documents and pictures that must be
// requested, nothing else.
const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"<a href=\"dq.html\"\r\n alt=x>", "/dq.html"},
        {"<a href='sq.html'>", "/sq.html"},
        {"<a href=\ttab.html\ttitle=t>", "/tab.html"},
        {"<a href=lf.html\n>", "/lf.html"},
        {"<a href=\"q.html?x=1&amp;y=2\">", "/q.html?x=1&y=2"},
        {"<a href=\"a&#49;6.html\">", "/a16.html"},
        {"<a href=\"&#x68;ex.html\">", "/hex.html"},
        {"<a href=\"un&known;.html\">", "/un&known;.html"},
        {"<a href=\"  lead.html  \">", "/lead.html"},
        {"<a href=\"bro\r\nken.html\">", "/broken.html"},
        {"<a href=\"http:same.html\">", "/same.html"},
        {"<a href=\"https://elsewhere.example/x.html\">", ""},
        {"<a href=\"//elsewhere.example/y.html\">", ""},
        {"<a href=\"\\\\share\\z.html\">", ""},
        {"<a href=\"mailto:me@mail.html\">", ""},
        {"<a href=\"javascript:go('j.html')\">", ""},
        {"<a href=\"ftp://files.example/f.html\">", ""},
        {"<a href=\"nl&#10;x.html\">", ""},
        {"<a href=\"nul&#0;x.html\">", ""},
        {"<a href=\"ctl\x01x.html\">", ""},
        {"<a href=\"esc\x1b[2Jx.html\">", ""},
        {"<img src = 'p1.gif' >", "/p1.gif"},
        {"<img src=\"p&#50;.gif\"\n>", "/p2.gif"},
        {"<img src=\"//cdn.example/p3.gif\">", ""},
        {"<body background='bg&amp;.jpg'>", "/bg&.jpg"},
    };
    return forms;
}

bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

TEST(AttributeForms, RequestsAndLogLinesAreWhatABrowserReads) {
    std::string page = "<html>\n";
    for (const Form& f : Forms()) page += f.markup + "x</a>\n";
    page += "</html>\n";
    Files files = {{"/index.html", page}};
    std::vector<std::string> want = {"/index.html"};
    for (const Form& f : Forms()) {
        if (f.path.empty()) continue;
        want.push_back(f.path);
        // The file behind a path: the server answers a query from the
        // file without it.
        const std::string file = f.path.substr(0, f.path.find('?'));
        files[file] = f.path.ends_with(".gif") || f.path.ends_with(".jpg")
                          ? PictureBytes(file)
                          : "<p>" + file + "</p>\n";
    }

    CrawlFolder folder(files);
    folder.Site().RecDepth = 1;
    folder.Prepare();
    const testsupport::RunResult r = folder.RunUnattended();
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;

    std::vector<std::string> requests = folder.Server().Requests();
    std::sort(requests.begin(), requests.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(requests, want);

    // "found ref: " once for each kept form, in the order of the page:
    // the links first, then the pictures, then the background.
    std::vector<std::string> found;
    const std::vector<std::string> log = folder.LogMessages();
    for (const std::string& line : log) {
        EXPECT_FALSE(HasControl(line)) << "control character in the log line [" << line << "]";
        if (line.rfind("found ref: ", 0) == 0) found.push_back(line.substr(11));
    }
    std::vector<std::string> foundWant;
    for (const char* kind : {"<a ", "<img ", "<body "}) {
        for (const Form& f : Forms()) {
            if (!f.path.empty() && f.markup.rfind(kind, 0) == 0) foundWant.push_back(f.path);
        }
    }
    EXPECT_EQ(found, foundWant);

    // The mirror holds each object under the name it was asked for.
    for (const char* name : {"q.html?x=1&y=2", "un&known;.html", "a16.html", "bg&.jpg", "p2.gif"})
        EXPECT_TRUE(testsupport::Exists(folder.Mirror() + "/" + name)) << name;
    // Nothing of a reference reaches the screen as a control character.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x01'), std::string::npos);
}

}  // namespace
}  // namespace crawltest
