// What the robot makes of a fetcher's report: whether an answer is a
// document to scan, which path its references start from, and when the
// run goes over to https.
#include <gtest/gtest.h>

#include <string>

#include "trawler/fetch.h"
#include "trawler/fetcher.h"

namespace trawler {
namespace {

// A content type, when there is one, decides alone: text/plain wins over both an .html ending and
// an html body. Without one, an ending that marks a document is enough, in either case and with
// the query left out, so /a.HTM?x=1 counts and /a.html.gz does not. Only then does the body's
// beginning count, after leading white space, and a tag cut short such as <htm is no match.
TEST(FetchReport, TheAnswerTellsADocument) {
    struct Case {
        const char* type;
        const char* path;
        const char* head;
        bool document;
    } cases[] = {
        {"text/html", "/data", "", true},
        {"application/xhtml+xml", "/a.xml", "", true},
        {"text/plain", "/notes.html", "<html>", false},
        {"image/gif", "/a.html", "", false},
        {"text/csv", "/list", "<!DOCTYPE html>", false},
        // Without a type: the ending, then the beginning of the body.
        {"", "/a.html", "", true},
        {"", "/a.HTM?x=1", "", true},
        {"", "/a.html.gz", "", false},
        {"", "/page", "<!doctype HTML><p>", true},
        {"", "/page", "\xEF\xBB\xBF \r\n\t<HTML lang=en>", true},
        {"", "/page", "  <htm", false},
        {"", "/page", "<p>no page</p>", false},
        {"", "/page", "GIF89a", false},
        {"", "/", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerIsDocument(c.type, c.path, c.head), c.document)
            << c.type << " " << c.path << " " << c.head;
    }
}

// The result is a path on the server: scheme, host and port are dropped and a query is kept. If
// the final path is the asked one apart from its encoding, the asked spelling is returned, so
// /a%20b.html does not become a second name for the same document.
TEST(FetchReport, ReferencesStartWhereTheDocumentCameFrom) {
    FetchResult got;
    EXPECT_EQ(ScanBase(got, "/guide"), "/guide") << "no report: the path itself";
    got.finalUrl = "http://h:81/guide/";
    EXPECT_EQ(ScanBase(got, "/guide"), "/guide/");
    got.finalUrl = "https://h/a b.html";
    EXPECT_EQ(ScanBase(got, "/a b.html"), "/a b.html") << "only sent encoded: the same path";
    got.finalUrl = "http://h/a%20b.html";
    EXPECT_EQ(ScanBase(got, "/a b.html"), "/a b.html");
    got.finalUrl = "http://h/new/place.html?x=1";
    EXPECT_EQ(ScanBase(got, "/old.html"), "/new/place.html?x=1");
}

// The host must stay the same and the port must fit: the default of http goes to the default of
// https, written out or not, and 8080 only to 8080. The path may change, as the move to /home/
// shows.
TEST(FetchReport, TheRunGoesOverToHttpsWithTheStartDocument) {
    struct Case {
        const char* start;
        const char* final;
        bool https;
    } cases[] = {
        {"http://example.org/", "https://example.org/", true},
        {"http://example.org/index.html", "https://example.org:443/home/", true},
        {"http://example.org:8080/", "https://example.org:8080/", true},
        {"http://example.org/", "http://example.org/", false},
        {"http://example.org/", "", false},
        {"http://example.org/", "https://www.example.org/", false},
        {"http://example.org/", "https://example.org:8443/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartMovedToHttps(c.start, c.final), c.https) << c.start << " " << c.final;
    }
}

}  // namespace
}  // namespace trawler
