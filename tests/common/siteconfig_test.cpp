// The site configuration file module on real files.
#include "common/siteconfig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/routines.h"
#include "platform/console.h"
#include "tests/common/child.h"
#include "tests/support/fixtures.h"

namespace {

using namespace common;

SiteConfig Site(const std::string& nickname) {
    SiteConfig s;
    s.nickname = nickname;
    s.server = nickname + ".example.org";
    return s;
}

std::string Image(const SiteConfig& site) {
    std::array<unsigned char, kSiteRecordSize> bytes;
    EncodeSite(site, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A site file holding `nicknames` in this order.
std::string MakeSiteFile(const testsupport::TempDir& dir, const std::vector<std::string>& nicknames,
                         const std::string& tail = "") {
    std::string bytes;
    for (const auto& n : nicknames) bytes += Image(Site(n));
    testsupport::WriteFile(dir / "Trawler.site.dat", bytes + tail);
    return dir / "Trawler.site.dat";
}

TEST(SiteFile, CountsWholeRecordsOnly) {
    testsupport::TempDir dir;
    ASSERT_FALSE(
        OpenSiteFile(MakeSiteFile(dir, {"a", "b"}, std::string(kSiteRecordSize - 1, 'x'))));
    EXPECT_EQ(SiteCount(), 2);
    CloseSiteFile();
    ASSERT_FALSE(OpenSiteFile(MakeSiteFile(dir, {})));
    EXPECT_EQ(SiteCount(), 0);
    CloseSiteFile();
}

TEST(SiteFile, FindSiteComparesExactly) {
    testsupport::TempDir dir;
    ASSERT_FALSE(OpenSiteFile(MakeSiteFile(dir, {"Home", "shop", "Home", "last"})));
    SiteConfig s;
    platform::RuntimeFailure failure;
    EXPECT_TRUE(FindSite("shop", s, failure));
    EXPECT_EQ(s.server, "shop.example.org");
    for (std::string miss : {"home", "HOME", "Home ", " Home", "Hom", ""}) {
        EXPECT_FALSE(FindSite(miss, s, failure)) << '"' << miss << '"';
        EXPECT_EQ(s.nickname, "last");  // the last record read
    }
    // The first of two records with one nickname wins.
    SiteConfig second = Site("Home");
    second.RecDepth = 9;
    EXPECT_FALSE(WriteSite(2, second));
    EXPECT_TRUE(FindSite("Home", s, failure));
    EXPECT_EQ(s.RecDepth, 0);
    CloseSiteFile();
}

TEST(SiteFile, FindSiteOnAnEmptyFileLeavesTheSite) {
    testsupport::TempDir dir;
    ASSERT_FALSE(OpenSiteFile(MakeSiteFile(dir, {})));
    SiteConfig s = Site("before");
    platform::RuntimeFailure failure;
    EXPECT_FALSE(FindSite("before", s, failure));
    EXPECT_FALSE(failure);
    EXPECT_EQ(s.nickname, "before");
    CloseSiteFile();
}

TEST(SiteFile, WriteAppendAndCreateChangeTheFileAtOnce) {
    testsupport::TempDir dir;
    std::string name = MakeSiteFile(dir, {"a", "b"});
    ASSERT_FALSE(OpenSiteFile(dir / "TRAWLER.SITE.DAT"));  // the existing spelling is used
    SiteConfig c = Site("c");
    c.DoNotGet[0] = "1";
    c.DoNotGet[1] = "/private/";
    EXPECT_FALSE(AppendSite(c));
    EXPECT_FALSE(WriteSite(0, Site("z")));
    EXPECT_EQ(testsupport::ReadFile(name), Image(Site("z")) + Image(Site("b")) + Image(c));
    EXPECT_FALSE(testsupport::Exists(dir / "TRAWLER.SITE.DAT"));

    SiteConfig blank = Site("dirty");
    blank.UseDBaseHTML = false;
    ASSERT_FALSE(CreateSiteFile(dir / "trawler.site.dat", blank));
    EXPECT_EQ(testsupport::ReadFile(name), "");
    EXPECT_EQ(SiteCount(), 0);
    EXPECT_EQ(blank.nickname, "");
    EXPECT_TRUE(blank.UseDBaseHTML);
    EXPECT_FALSE(AppendSite(Site("fresh")));
    EXPECT_EQ(testsupport::ReadFile(name), Image(Site("fresh")));
    CloseSiteFile();
}

// The site shown at place n is deleted: the last record moves into its
// place. Another session may have moved the shown site meanwhile (its own
// delete moved it into a freed place, a creation appended after it): then
// the shown site is deleted where it stands now, never the record that
// took its old place.
TEST(SiteFile, DeleteRemovesTheShownSiteWhereverItStands) {
    struct Case {
        std::vector<std::string> before;
        int n;
        std::string shown;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {{"r0", "r1", "r2"}, 0, "r0", {"r2", "r1"}},
        {{"r0", "r1", "r2"}, 2, "r2", {"r0", "r1"}},
        {{"r0", "r1", "r2"}, 1, "r1", {"r0", "r2"}},
        {{"only"}, 0, "only", {}},
        // r3 was shown at place 3, then moved to place 0; "new" now stands at 3.
        {{"r3", "r1", "r2", "new"}, 3, "r3", {"new", "r1", "r2"}},
        // Shown at place 5, the file has been shortened to three since.
        {{"r0", "shown", "r2"}, 5, "shown", {"r0", "r2"}},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        std::string name = MakeSiteFile(dir, c.before);
        auto r = commontest::RunInChild(dir.Path(), "", [&] {
            ASSERT_FALSE(OpenSiteFile(name));
            platform::RuntimeFailure failure;
            if (DeleteSite(c.n, Site(c.shown), failure) != SiteDeletion::Deleted)
                con::WriteLn("not deleted");
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");  // the caller tells the user
        std::string expected;
        for (const auto& n : c.after) expected += Image(Site(n));
        EXPECT_EQ(testsupport::ReadFile(name), expected) << c.before.size() << " " << c.n;
    }
}

// A browser that counted the sites before another session shortened the
// file reads only what is still there.
TEST(SiteFile, ReadSiteIfThereReadsOnlyPlacesStillInTheFile) {
    testsupport::TempDir dir;
    std::string name = MakeSiteFile(dir, {"a", "b", "c"});
    auto r = commontest::RunInChild(dir.Path(), "", [&] {
        ASSERT_FALSE(OpenSiteFile(name));
        platform::RuntimeFailure failure;
        for (int n : {-1, 0, 2, 3, 7}) {
            SiteConfig site = Site("untouched");
            const bool there = ReadSiteIfThere(n, site, failure);
            con::WriteLn(std::to_string(n) + (there ? " " : " - ") + site.nickname);
        }
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "-1 - untouched\n0 a\n2 c\n3 - untouched\n7 - untouched\n");
}

// A site that another session deleted meanwhile is not there to delete:
// whatever stands at its old place (or nothing) stays.
TEST(SiteFile, DeleteOfASiteNoLongerThereChangesNothingAndSaysSo) {
    for (int n : {-1, 0, 3, 4}) {
        testsupport::TempDir dir;
        std::string name = MakeSiteFile(dir, {"a", "b", "c"});
        std::string before = testsupport::ReadFile(name);
        auto r = commontest::RunInChild(dir.Path(), "xy", [&] {
            ASSERT_FALSE(OpenSiteFile(name));
            platform::RuntimeFailure failure;
            if (DeleteSite(n, Site("gone"), failure) == SiteDeletion::NoSuchEntry)
                con::WriteLn("no such entry");
            con::WriteLn(std::string("next key ") + WaitKey());
        });
        EXPECT_EQ(r.exitCode, 0);
        // Nothing written and no key read: the caller tells the user.
        EXPECT_EQ(r.out, "no such entry\nnext key x\n") << n;
        EXPECT_EQ(testsupport::ReadFile(name), before);
    }
}

// Both programs list a site with these lines: the robot's site choice plain,
// the utility's browser plain and its change dialog numbered.
TEST(ShowSite, PlainAndNumberedLines) {
    SiteConfig s = Site("nick");
    s.RemPath = "/r.html";
    s.LocalPath = "/l";
    s.RecDepth = -3;
    s.MaxNrLinks = 200;
    s.UseDBasePics = false;
    s.DoNotGet = {"2", "cgi-bin", "x"};
    const std::string values[] = {
        "nick", "nick.example.org", "/r.html", "/l", "-3", "200", "0", "TRUE", "FALSE"};
    const char* labels[] = {"nickname       : ", "server         : ", "RemPath        : ",
                            "LocalPath      : ", "RecDepth       : ", "MaxNrLinks     : ",
                            "MaxNrPics      : ", "UseDBaseHTML   : ", "UseDBasePics   : "};
    std::string plain, numbered;
    for (int i = 0; i < 9; ++i) {
        plain += labels[i] + values[i] + "\n";
        numbered += "(" + std::to_string(i + 1) + ") " + labels[i] + values[i] + "\n";
    }
    plain += "DoNotGet[1]  : cgi-bin\nDoNotGet[2]  : x\n";
    numbered += "(10) DoNotGet[1]  : cgi-bin\n(11) DoNotGet[2]  : x\n";
    testsupport::TempDir dir;
    for (auto [lines, expected] :
         {std::pair{SiteLines::Plain, plain}, std::pair{SiteLines::Numbered, numbered}}) {
        const SiteLines shown = lines;
        auto r = commontest::RunInChild(dir.Path(), "", [&] { ShowSite(s, shown); });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, expected);
    }
}

// A failed access answers the report to make, naming the file; nothing
// ends the program below its main.
TEST(SiteFile, FailuresAreAnsweredWithTheReportToMake) {
    testsupport::TempDir dir;
    const std::string missing = dir / "Trawler.site.dat";
    platform::RuntimeFailure failure = OpenSiteFile(missing);
    EXPECT_EQ(failure.code, platform::kFileNotFound);
    EXPECT_EQ(failure.file, missing);

    const std::string name = MakeSiteFile(dir, {"a", "b"}, "partial");
    ASSERT_FALSE(OpenSiteFile(name));
    SiteConfig s = Site("kept");
    failure = ReadSite(2, s);
    EXPECT_EQ(failure.code, platform::kReadPastEnd);
    EXPECT_EQ(failure.file, name);
    EXPECT_EQ(s.nickname, "kept");
    EXPECT_FALSE(ReadSite(1, s));
    EXPECT_EQ(s.nickname, "b");
    CloseSiteFile();
}

}  // namespace
