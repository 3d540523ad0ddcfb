// Attribute values to reference paths, exclusions and local places.
#include "trawler/references.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

struct NormaliseCase {
    const char* value;
    const char* base;
    const char* expected;
};

TEST(NormaliseRef, ValuesBecomePathsOfTheSite) {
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
    };
    for (const NormaliseCase& c : cases) {
        EXPECT_EQ(NormaliseRef(c.value, c.base), c.expected)
            << "value " << c.value << " base " << c.base;
    }
}

TEST(NormaliseRef, HostileValuesNeverLeaveTheRoot) {
    EXPECT_EQ(NormaliseRef(std::string("a\0/../../x.html", 15), "/d"), "");
    std::string longValue(400, 'a');
    longValue += "/../../../../x.html";
    std::string ref = NormaliseRef(longValue, "/d");
    EXPECT_LE(ref.size(), 255u);
    EXPECT_EQ(ref.substr(0, 3), "/d/");
    // Cutting happens before the dot segments go, so a cut never leaves a
    // ".." behind.
    std::string cutToDots = std::string(251, 'b') + "/../../../x.html";
    ref = NormaliseRef(cutToDots, "");
    EXPECT_EQ(ref.find(".."), std::string::npos);
    EXPECT_EQ(ref[0], '/');
}

TEST(RemoveDotSegments, FollowsTheStandard) {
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
    std::array<std::string, 21> list{};
    list[0] = "2";
    list[1] = "/cgi";
    list[2] = "private";
    list[3] = "x";  // beyond the count
    EXPECT_EQ(ExclusionMatch("/cgi-bin/x.html", list), 1);
    EXPECT_EQ(ExclusionMatch("/a/private/b.gif", list), 2);
    EXPECT_EQ(ExclusionMatch("/CGI/x.html", list), 0);
    EXPECT_EQ(ExclusionMatch("/y.html", list), 0);

    list[0] = "";
    EXPECT_EQ(ExclusionMatch("/cgi-bin/x.html", list), 0);
    list[0] = "two";
    EXPECT_EQ(ExclusionMatch("/cgi-bin/x.html", list), 0);

    // An empty pattern never matches; a count above 20 counts as 20.
    std::array<std::string, 21> full{};
    full[0] = "99";
    full[5] = "";
    full[20] = "last";
    EXPECT_EQ(ExclusionMatch("/the/last.html", full), 20);
    EXPECT_EQ(ExclusionMatch("/nothing.html", full), 0);
}

TEST(LocalPlaceOf, PlacesLieBelowLocalPath) {
    struct Case {
        const char* path;
        ObjectKind kind;
        const char* relDir;
        const char* file;
    };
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
    };
    for (const Case& c : cases) {
        LocalPlace place = LocalPlaceOf("/m", c.path, c.kind);
        EXPECT_EQ(place.relDir, c.relDir) << c.path;
        EXPECT_EQ(place.file, c.file) << c.path;
    }
}

}  // namespace
}  // namespace trawler
