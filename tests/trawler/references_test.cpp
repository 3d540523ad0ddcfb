// Attribute values to reference paths, exclusions and local places.
#include "trawler/references.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace trawler {
namespace {

// One row of the table: the attribute value as it stands in the page, the folder of the page
// without a closing slash, where an empty text is the root, and the resulting path. An empty
// result means that the reference is not followed.
struct NormaliseCase {
    const char* value;
    const char* base;
    const char* expected;
};

// These calls name no server of their own, so a full address is refused whatever host it names. A
// value is also refused when an address stands in its query; the table of the next test shows that
// this changes once a server is given.
TEST(NormaliseRef, ValuesBecomePathsOfTheSite) {
    // Only double quotes are taken off, singly or in pairs; single ones stay part of the name. A
    // leading "http:" without slashes is dropped once and the rest is read as a relative path,
    // even "javascript:x.html". A colon marks a scheme only after a name that starts with a letter
    // and holds no slash, so "9p:x.html" and "a/b:x.html" are plain names.
    const NormaliseCase cases[] = {
        {"chap1.html", "/docs/guide", "/docs/guide/chap1.html"},
        {"/top.html", "/docs/guide", "/top.html"},
        {"chap2.html#sec3", "/docs/guide", "/docs/guide/chap2.html"},
        {"http:chap3.html", "/docs/guide", "/docs/guide/chap3.html"},
        {"\"chap1.html\"", "/docs/guide", "/docs/guide/chap1.html"},
        {"\"/top.html\"", "/docs/guide", "/top.html"},
        {"\"chap2.html#sec3\"", "/docs/guide", "/docs/guide/chap2.html"},
        {"\"http:chap3.html\"", "/docs/guide", "/docs/guide/chap3.html"},
        {"'a.html'", "/docs/guide", "/docs/guide/'a.html'"},
        {"#top.html", "/docs/guide", "/docs/guide/"},
        {"page.html", "", "/page.html"},
        {"http:/dir/page.html", "", "/dir/page.html"},
        {"Page.HTM", "", "/Page.HTM"},
        {"a.html?x=1&y=2", "/d", "/d/a.html?x=1&y=2"},
        {"\"only-leading.html", "", "/only-leading.html"},
        {"only-trailing.html\"", "", "/only-trailing.html"},
        {"x.html\r\n", "", "/x.html"},
        // Absolute addresses are never followed.
        {"http://elsewhere/x.html", "/d", ""},
        {"HTTP://127.0.0.1/x.html", "/d", ""},
        {"\"hTtP://own/x.html\"", "/d", ""},
        {"x.html?from=http://a/b", "/d", ""},
        // So are other schemes and other servers, however spelt.
        {"https://x/y.html", "/d", ""},
        {"mailto:a@b.html", "/d", ""},
        {"Ftp:y.html", "/d", ""},
        {"  \t\x01javascript:x.html", "/d", ""},
        {"jav\ta\r\nscript:x.html", "/d", ""},
        {"//host/x.html", "/d", ""},
        {"\\\\host\\x.html", "/d", ""},
        {"\\/host/x.html", "/d", ""},
        {"http://", "/d", ""},
        {"http:\\\\host\\x.html", "/d", ""},
        {"http:", "/d", "/d/"},
        {"http:javascript:x.html", "/d", "/d/javascript:x.html"},
        {"9p:x.html", "/d", "/d/9p:x.html"},
        {"a/b:x.html", "/d", "/d/a/b:x.html"},
        // Around an address, blanks and control characters do not count,
        // nor do tabs and line ends inside it; any other control does.
        {" \t x.html\r\n\x01 ", "/d", "/d/x.html"},
        {"x.\nht\tml", "/d", "/d/x.html"},
        {"x\x1b[2J.html", "/d", ""},
        {"x\x7f.html", "/d", ""},
        {"\"x\x05y\"", "/d", ""},
        // Dot segments go, and nothing climbs above the root.
        {"../x.htm", "/a/b", "/a/x.htm"},
        {"./x.html", "/a", "/a/x.html"},
        {"../../../x.html", "/a", "/x.html"},
        {"/../../etc/passwd.html", "", "/etc/passwd.html"},
        {"%2e%2e/%2E%2E/x.html", "/a/b", "/x.html"},
        {".%2e/x.html", "/a/b", "/a/x.html"},
        {"%2e/x.html", "/a", "/a/x.html"},
        {"..\\..\\..\\x.html", "/a", "/x.html"},
        {"\\..\\x.html", "/a", "/x.html"},
        {"a/..", "/d", "/d/"},
        {"a/.html/..", "/d", "/d/a/"},
        {"..", "", "/"},
        {"c:\\windows\\x.html", "/d", ""},
        {"//x.html", "", ""},
        // The query is sent as written: its dots and backslashes stay.
        {"q?../../outside.html", "/d", "/d/q?../../outside.html"},
        {"a/../p.php?x=./y&z=..", "/d", "/d/p.php?x=./y&z=.."},
        {"a\\b.html?dir=c\\d", "/d", "/d/a/b.html?dir=c\\d"},
        {"p.php?a=1#sec?b", "/d", "/d/p.php?a=1"},
        {"/x.html?%2F..%2F", "", "/x.html?%2F..%2F"},
    };
    for (const NormaliseCase& c : cases) {
        // Trace of a row: "%2e%2e/%2E%2E/x.html" in "/a/b" is joined to
        // "/a/b/%2e%2e/%2E%2E/x.html". The coded dots count as "..", the two steps up remove b and
        // a, and "/x.html" remains.
        EXPECT_EQ(NormaliseRef(c.value, c.base), c.expected)
            << "value " << c.value << " base " << c.base;
    }
}

// With ABSOLUTE on, full addresses of the site's own server are paths on
// it; everything else stays out.
TEST(NormaliseRef, FullAddressesOfTheOwnServer) {
    // The server is written as in a site's settings, a host with or without a port, and is
    // compared with the host and port of the value.
    struct Case {
        const char* server;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"www.site.org", "http://www.site.org/a/b.html", "/a/b.html"},
        {"www.site.org", "HTTP://WWW.Site.ORG/A.html", "/A.html"},
        {"www.site.org", "\"http://www.site.org/a.html\"", "/a.html"},
        {"www.site.org", "http://www.site.org", "/"},
        {"www.site.org", "http://www.site.org?x=1", "/?x=1"},
        {"www.site.org", "http://www.site.org#top", "/"},
        {"www.site.org", "http://www.site.org:80/a.html", "/a.html"},
        {"www.site.org", "http://www.site.org:/a.html", "/a.html"},
        {"www.site.org", "https://www.site.org/a.html", "/a.html"},
        {"www.site.org", "https://www.site.org:443/a.html", "/a.html"},
        {"www.site.org", "//www.site.org/a.html", "/a.html"},
        {"www.site.org", "http:\\\\www.site.org\\a\\b.html", "/a/b.html"},
        {"www.site.org", "http://www.site.org/x/../../y.html?p=../z", "/y.html?p=../z"},
        {"www.site.org", "http://www.site.org/a.html#top", "/a.html"},
        {"www.site.org", "x.html?from=http://a/b", "/d/x.html?from=http://a/b"},
        {"www.site.org", "http:x.html", "/d/x.html"},
        {"www.site.org:80", "http://www.site.org/a.html", "/a.html"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/a.html", "/a.html"},
        {"127.0.0.1:8080", "https://127.0.0.1:8080/p.gif", "/p.gif"},
        {"127.0.0.1:8080", "//127.0.0.1:8080/p.gif", "/p.gif"},
        {"[::1]:8080", "http://[::1]:8080/a.html", "/a.html"},
        // Other ports, servers, schemes, and user names stay out.
        {"www.site.org", "https://www.site.org:80/a.html", ""},
        {"www.site.org", "http://www.site.org:443/a.html", ""},
        {"www.site.org", "http://www.site.org:8080/a.html", ""},
        {"www.site.org", "http://www.site.org:8x/a.html", ""},
        {"127.0.0.1:8080", "http://127.0.0.1/a.html", ""},
        {"127.0.0.1:8080", "//127.0.0.1:8081/a.html", ""},
        {"www.site.org", "http://user@www.site.org/a.html", ""},
        {"www.site.org", "http://user:pw@www.site.org/a.html", ""},
        {"www.site.org", "http://www.site.org@evil.org/a.html", ""},
        {"www.site.org", "http://www.site.org.evil.org/a.html", ""},
        {"www.site.org", "http://evil.org/www.site.org/a.html", ""},
        {"www.site.org", "//evil.org/a.html", ""},
        {"www.site.org", "ftp://www.site.org/a.html", ""},
        {"www.site.org", "https:a.html", ""},
        {"www.site.org", "mailto:x@www.site.org", ""},
        {"www.site.org", "http://", ""},
        {"www.site.org", "http:///a.html", ""},
    };
    for (const Case& c : cases) {
        // The base "/d" shows only in results of relative values such as "http:x.html". A full
        // address of the own server starts at the root, and one with nothing behind the host gives
        // "/".
        EXPECT_EQ(NormaliseRef(c.value, "/d", c.server), c.expected)
            << "value " << c.value << " server " << c.server;
    }
}

// A query alone asks the document itself; a document's query is no part
// of its folder.
TEST(NormaliseRef, QueriesOfTheDocumentItself) {
    // The fourth argument is the name of the document that holds the link. A value of only a query
    // is put behind this name, giving "/d/list.php?page=2" instead of a query on the folder.
    EXPECT_EQ(NormaliseRef("?page=2", "/d", "", "list.php"), "/d/list.php?page=2");
    EXPECT_EQ(NormaliseRef("\"?page=2#x\"", "", "", "list.php"), "/list.php?page=2");
    EXPECT_EQ(NormaliseRef("http:?a=b", "/d", "", "list.php"), "/d/list.php?a=b");
    EXPECT_EQ(NormaliseRef("?page=2", "/d"), "/d/?page=2");          // no name given
    EXPECT_EQ(NormaliseRef("?page=2", "/d", "", ""), "/d/?page=2");  // a folder's index
    // Unlike a lone query, a lone fragment does not bring in the document's name: the result is
    // the folder.
    EXPECT_EQ(NormaliseRef("#top.html", "/d", "", "list.php"), "/d/");
    // The slashes inside these queries are the point. If the last slash of the whole text were
    // taken, "/p.php?a=b/c" would give the folder "/p.php?a=b" and the name "c".
    const std::array<const char*, 3> cases[] = {
        {"/p.php?a=b/c", "", "p.php"},
        {"/d/p.php?x=/y\\z", "/d", "p.php"},
        {"/d/?q=/x/", "/d", ""},
    };
    for (const auto& [docPath, base, name] : cases) {
        // BaseDirectory and DocumentName split a document's address into the two parts that
        // NormaliseRef takes as its second and fourth argument. The base comes without its closing
        // slash, as the joined paths above expect.
        EXPECT_EQ(BaseDirectory(docPath), base) << docPath;
        EXPECT_EQ(DocumentName(docPath), name) << docPath;
    }
}

TEST(NormaliseRef, HostileValuesNeverLeaveTheRoot) {
    // The length is given because a plain C string would end at the zero byte and leave just "a".
    // The byte is refused like the other control characters inside a value.
    EXPECT_EQ(NormaliseRef(std::string("a\0/../../x.html", 15), "/d"), "");
    std::string longValue(400, 'a');
    longValue += "/../../../../x.html";
    std::string ref = NormaliseRef(longValue, "/d");
    EXPECT_LE(ref.size(), 255u);
    // Uncut, the four ".." would climb past the long name and the folder and give "/x.html". The
    // start "/d/" shows that they fell away with the part beyond the limit.
    EXPECT_EQ(ref.substr(0, 3), "/d/");
    // Cutting happens before the dot segments go, so a cut never leaves a
    // ".." behind.
    std::string cutToDots = std::string(251, 'b') + "/../../../x.html";
    // With the root's slash in front, the 251 letters fill 252 places and the next three
    // characters, "/..", end exactly at 255. Removing dot segments before the cut would not catch
    // such a rest.
    ref = NormaliseRef(cutToDots, "");
    EXPECT_EQ(ref.find(".."), std::string::npos);
    EXPECT_EQ(ref[0], '/');
}

TEST(RemoveDotSegments, FollowsTheStandard) {
    // In the first row "." changes nothing, the first ".." removes c and the second removes b,
    // which leaves "/a/g". A dot segment at the end leaves a folder with its slash. An empty
    // segment counts as one of its own, so ".." in "/a//b/../c" removes only b, and three dots are
    // an ordinary name.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c/./../../g", "/a/g"},
        {"/mid/content=5/../6", "/mid/6"},
        {"/", "/"},
        {"/a/.", "/a/"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/a//b/../c", "/a//c"},
        {"/a/b/", "/a/b/"},
        {"/.../x", "/.../x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RemoveDotSegments(in), out) << in;
}

TEST(ExclusionMatch, PlainCaseSensitiveSubstrings) {
    // Slot 0 holds the number of patterns as text and the patterns start at slot 1. The answer is
    // the slot of the pattern that matched, so 0 is free to mean that nothing is excluded.
    std::array<std::string, 21> list{};
    list[0] = "2";
    list[1] = "/cgi";
    list[2] = "private";
    list[3] = "x";  // beyond the count
    EXPECT_EQ(ExclusionMatch("/cgi-bin/x.html", list), 1);
    EXPECT_EQ(ExclusionMatch("/a/private/b.gif", list), 2);
    // This path checks two rules at once: "/cgi" does not match in capitals, and the "x" in slot
    // 3, which does occur in the path, is not looked at because the count is 2.
    EXPECT_EQ(ExclusionMatch("/CGI/x.html", list), 0);
    EXPECT_EQ(ExclusionMatch("/y.html", list), 0);

    // A count that is empty or no number is taken as no patterns at all, although slot 1 still
    // holds one that would match.
    list[0] = "";
    EXPECT_EQ(ExclusionMatch("/cgi-bin/x.html", list), 0);
    list[0] = "two";
    EXPECT_EQ(ExclusionMatch("/cgi-bin/x.html", list), 0);

    // An empty pattern never matches; a count above 20 counts as 20.
    std::array<std::string, 21> full{};
    // Slot 20 is the last of the array, so a count of 99 must not be followed literally. Slots 1
    // to 19 are empty here; as an empty text occurs in every text, matching them would give 1
    // instead of 20.
    full[0] = "99";
    full[5] = "";
    full[20] = "last";
    EXPECT_EQ(ExclusionMatch("/the/last.html", full), 20);
    EXPECT_EQ(ExclusionMatch("/nothing.html", full), 0);
}

TEST(LocalPlaceOf, PlacesLieBelowLocalPath) {
    // relDir is the folder below the local root "/m", without slashes at either end and empty for
    // the root itself. file is the full path of the file.
    struct Case {
        const char* path;
        ObjectKind kind;
        const char* relDir;
        const char* file;
    };
    // In the query a slash becomes %2F, so it cannot open a folder, and a percent sign becomes
    // %25, so a query that already holds %2F stays distinct from one with a real slash.
    // "/q?../../x" thus lies in the folder q as "index.html?..%2F..%2Fx". For a path ending in a
    // slash the kind counts: a document gets index.html, a picture gets no file name.
    const Case cases[] = {
        {"/", ObjectKind::Document, "", "/m/index.html"},
        {"/a/b/", ObjectKind::Document, "a/b", "/m/a/b/index.html"},
        {"/a/b.html", ObjectKind::Document, "a", "/m/a/b.html"},
        {"/index.html", ObjectKind::Document, "", "/m/index.html"},
        {"/logo.gif", ObjectKind::Picture, "", "/m/logo.gif"},
        {"/img/logo.gif", ObjectKind::Picture, "img", "/m/img/logo.gif"},
        {"/a\\p.gif", ObjectKind::Picture, "a", "/m/a/p.gif"},
        {"index.html", ObjectKind::Document, "", "/m/index.html"},
        {"start.html", ObjectKind::Document, "", "/m/index.html"},
        {"a/b.html", ObjectKind::Document, "a", "/m/a/b.html"},
        {"/../../x.html", ObjectKind::Document, "", "/m/x.html"},
        {"//a//b.html", ObjectKind::Document, "a", "/m/a/b.html"},
        {"/v1.2", ObjectKind::Document, "", "/m/v1.2"},
        {"/a/.html", ObjectKind::Document, "a", "/m/a/.html"},
        {"/a.b.", ObjectKind::Document, "", "/m/a.b."},
        {"/a.", ObjectKind::Document, "a.", "/m/a./index.html"},
        {"/files/manual.pdf", ObjectKind::Document, "files", "/m/files/manual.pdf"},
        // A name without an ending is a folder with its index.html.
        {"/guide/", ObjectKind::Document, "guide", "/m/guide/index.html"},
        {"/guide/index.html", ObjectKind::Document, "guide", "/m/guide/index.html"},
        {"/about", ObjectKind::Document, "about", "/m/about/index.html"},
        {"/about/team", ObjectKind::Document, "about/team", "/m/about/team/index.html"},
        {"/js/app", ObjectKind::Picture, "js/app", "/m/js/app/index.html"},
        {"/a/", ObjectKind::Picture, "a", "/m/a/"},
        // A query stays readable behind the name; it never makes a folder.
        {"/page.php?id=3", ObjectKind::Document, "", "/m/page.php?id=3"},
        {"/x.gif?v=2", ObjectKind::Picture, "", "/m/x.gif?v=2"},
        {"/?q=1", ObjectKind::Document, "", "/m/index.html?q=1"},
        {"/blog/?page=2", ObjectKind::Document, "blog", "/m/blog/index.html?page=2"},
        {"/about?lang=en", ObjectKind::Document, "about", "/m/about/index.html?lang=en"},
        {"/q?../../x", ObjectKind::Document, "q", "/m/q/index.html?..%2F..%2Fx"},
        {"/x.html?a/b", ObjectKind::Document, "", "/m/x.html?a%2Fb"},
        {"/x.html?a%2Fb", ObjectKind::Document, "", "/m/x.html?a%252Fb"},
        {"/x.html?a\x01"
         "b\x7f",
         ObjectKind::Document, "", "/m/x.html?a%01b%7F"},
        {"/x.html?", ObjectKind::Document, "", "/m/x.html?"},
        {"/a/../b.html?../c", ObjectKind::Document, "", "/m/b.html?..%2Fc"},
        {"start.html?x/y", ObjectKind::Document, "", "/m/index.html?x%2Fy"},
    };
    for (const Case& c : cases) {
        // The same root is used for every row, so dot segments that climb too far, as in
        // "/../../x.html", must still end below "/m".
        LocalPlace place = LocalPlaceOf("/m", c.path, c.kind);
        EXPECT_EQ(place.relDir, c.relDir) << c.path;
        EXPECT_EQ(place.file, c.file) << c.path;
    }
}

// Distinct addresses (but for a folder, its index.html and the same name
// without an ending) never share a file, and none needs a file where
// another needs a folder.
TEST(LocalPlaceOf, AddressesNeverCollide) {
    // The three long addresses give names of 305, 305 and 304 characters, all over the limit of
    // 255. They agree in far more than their first 255 characters, so simply cutting them would
    // put all three in one file.
    const std::string longName(200, 'n');
    const std::vector<std::string> paths = {
        "/about",
        "/about/team",
        "/about/team.html",
        "/about.html",
        "/p.php",
        "/p.php?",
        "/p.php?a/b",
        "/p.php?a%2Fb",
        "/p.php?a%252Fb",
        "/p.php?id=3",
        "/p.php%3Fid=3",
        "/?x",
        "/q?../../x",
        "/q/index.html?..%2F..%2Fx2",
        "/" + longName + ".php?" + std::string(100, 'q'),
        "/" + longName + ".php?" + std::string(99, 'q') + "r",
        "/" + longName + ".php?" + std::string(99, 'q'),
    };
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        const LocalPlace place = LocalPlaceOf("/m", path, ObjectKind::Document);
        EXPECT_LE(place.name.size(), 255u) << path;
        EXPECT_EQ(place.file, place.dir + "/" + place.name) << path;
        // Asking twice must give the same file, since a place that changed between calls could not
        // be found again.
        EXPECT_EQ(place.file, LocalPlaceOf("/m", path, ObjectKind::Document).file) << path;
        files.push_back(place.file);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // All ordered pairs are needed, not just half of them, because the folder check has a
        // direction: it asks whether file i stands where file j needs a folder.
        for (size_t j = 0; j < files.size(); ++j) {
            if (i == j) continue;
            EXPECT_NE(files[i], files[j]) << paths[i] << " and " << paths[j];
            // rfind with position 0 only tests whether the text starts that way. The added slash
            // limits it to real folders. "/about" passes beside "/about/team" because it is stored
            // as "/m/about/index.html", not as a file named about.
            EXPECT_NE(files[j].rfind(files[i] + "/", 0), 0u)
                << paths[i] << " is a file where " << paths[j] << " needs a folder";
        }
    }
    // A shortened name ends in a digest of the whole name.
    const std::string shortened = LocalPlaceOf("/m", paths[14], ObjectKind::Document).name;
    EXPECT_EQ(shortened.size(), 255u);
    EXPECT_EQ(shortened.rfind(longName + ".php?", 0), 0u);
    // The mark stands at 238, so 16 characters of digest follow it up to the end at 255. Index 14
    // is the first of the long addresses in the list; a path added before them moves it.
    EXPECT_EQ(shortened[255 - 17], '~');
}

TEST(SplitObjectPath, SplitsThePathNotTheQuery) {
    // The folder part keeps its closing slash and the name keeps the query, so the two joined give
    // the path again. Only slashes before the question mark count.
    const std::array<const char*, 3> cases[] = {
        {"/a/b.html", "/a/", "b.html"},
        {"/a/p.php?x=a/b", "/a/", "p.php?x=a/b"},
        {"/?q=/x", "/", "?q=/x"},
    };
    for (const auto& [path, dir, name] : cases) {
        // New strings for each row, since the function can leave its outputs as they were and a
        // value from the row before would then be compared.
        std::string d, n;
        SplitObjectPath(path, d, n);
        EXPECT_EQ(d, dir) << path;
        EXPECT_EQ(n, name) << path;
    }
    // The only slash here is in the query, so there is no folder to split off and both outputs
    // keep what the caller put in. Callers have to set them beforehand if such a path can occur.
    std::string d = "keep", n = "this";
    SplitObjectPath("x?a/b", d, n);
    EXPECT_EQ(d + n, "keepthis");
}

}  // namespace
}  // namespace trawler
