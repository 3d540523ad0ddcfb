// Making a site and its database pair without losing data: "-c" with a
// URL typed the way a browser shows it, a server/path it cannot use, and a
// server whose pair already holds entries; the database menu's creates on
// a pair with entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/siteconfig.h"
#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

using testsupport::PtySession;

const std::string kUsageLine = "curator -c <nickname> <LocalPath> <server/path> <RecDepth>";

// The sites of the folder's site file, in file order.
std::vector<common::SiteConfig> SitesIn(const Folder& f) {
    const std::string bytes = f.Read(common::kSiteFileName);
    std::vector<common::SiteConfig> sites;
    for (size_t at = 0; at + common::kSiteRecordSize <= bytes.size();
         at += common::kSiteRecordSize) {
        auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        sites.push_back(common::DecodeSite(
            std::span<const unsigned char, common::kSiteRecordSize>(p, common::kSiteRecordSize)));
    }
    return sites;
}

std::set<std::string> FilesIn(const Folder& f) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(f.Path()))
        names.insert(e.path().filename().string());
    return names;
}

bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

struct SchemeCase {
    const char* name;
    std::string where;    // the SERVER/PATH argument
    std::string server;   // the site's server
    std::string remPath;  // the site's RemPath
    std::string note;     // the line about the prefix; empty: none
};

class CommandLineScheme : public ::testing::TestWithParam<SchemeCase> {};

// The prefix comes off with a line saying so, and the pair is named after
// the server alone.
TEST_P(CommandLineScheme, WebPrefixIsTakenOff) {
    const SchemeCase& c = GetParam();
    Folder f;
    Transcript t = RunPlain(f, {"-c", "docs", "/m", c.where, "1"}, "");
    EXPECT_EQ(t.exitCode, 0) << t.text;
    const std::vector<common::SiteConfig> sites = SitesIn(f);
    ASSERT_EQ(sites.size(), 1u) << t.text;
    EXPECT_EQ(sites[0].server, c.server);
    EXPECT_EQ(sites[0].RemPath, c.remPath);
    EXPECT_EQ(f.Read(c.server + ".dat"), DatFile({}));
    EXPECT_EQ(f.Read(c.server + ".ndx"), NdxFile({}));
    if (c.note.empty()) {
        EXPECT_EQ(t.text.rfind("creating this site:\n", 0), 0u) << t.text;
    } else {
        EXPECT_EQ(t.text.rfind(c.note + "\ncreating this site:\n", 0), 0u) << t.text;
    }
    EXPECT_TRUE(HasLine(t.text, "Server   : " + c.server)) << t.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineScheme,
    ::testing::Values(
        SchemeCase{"Http", "http://127.0.0.1:8701/index.html", "127.0.0.1:8701", "/index.html",
                   "Taken without its http://: 127.0.0.1:8701/index.html (the robot adds "
                   "http:// itself)."},
        SchemeCase{"Https", "https://docs.example.org/a/b.html", "docs.example.org", "/a/b.html",
                   "Taken without its https://: docs.example.org/a/b.html (the robot adds "
                   "http:// itself)."},
        SchemeCase{"UpperCaseBareHost", "HTTP://docs.example.org", "docs.example.org", "/",
                   "Taken without its HTTP://: docs.example.org/ (the robot adds http:// "
                   "itself)."},
        SchemeCase{"HostWithPort", "localhost:8701/x.html", "localhost:8701", "/x.html", ""},
        SchemeCase{"BareServer", "sitehost", "sitehost", "/", ""},
        SchemeCase{"BareServerWithPort", "localhost:8701", "localhost:8701", "/", ""}),
    [](const auto& tp) { return std::string(tp.param.name); });

class CommandLineRefusal : public ::testing::TestWithParam<std::string> {};

// Nothing is written: no site, no pair; the reason, the usage line and the
// example, and exit status 2.
TEST_P(CommandLineRefusal, NamesTheProblemAndTheUsage) {
    const std::string& where = GetParam();
    Folder f;
    const std::set<std::string> before = FilesIn(f);
    Transcript t = RunPlain(f, {"-c", "docs", "/m", where, "1"}, "");
    EXPECT_EQ(t.exitCode, 2) << t.text;
    EXPECT_EQ(t.text.rfind("curator: " + where + ": ", 0), 0u) << t.text;
    EXPECT_TRUE(HasLine(t.text, kUsageLine)) << t.text;
    EXPECT_EQ(t.text.find("creating this site:"), std::string::npos) << t.text;
    EXPECT_EQ(f.Read(common::kSiteFileName), "");
    EXPECT_EQ(FilesIn(f), before);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineRefusal,
                         ::testing::Values("ftp://files.example.org/pub/index.html",
                                           "mailto:me@example.org", "file:/home/me/index.html",
                                           "gopher://old.example.org/", "/x.html", "", "http://",
                                           "https:///index.html"));

struct PairCase {
    const char* name;
    int datEntries;  // -1: no file
    int ndxEntries;  // -1: no file
    int kept;        // the entries reported kept; 0: created anew
};

class CommandLinePair : public ::testing::TestWithParam<PairCase> {};

// A second site of a server shares its pair: a pair with entries stays
// byte for byte, only a missing pair or headers alone are created anew.
TEST_P(CommandLinePair, WithEntriesIsKept) {
    const PairCase& c = GetParam();
    Folder f;
    const std::string first = SiteFile({Site("first", "docs.example.org")});
    f.Write(common::kSiteFileName, first);
    if (c.datEntries >= 0)
        f.Write("docs.example.org.dat", DatFile(DatEntries(Paths(c.datEntries))));
    if (c.ndxEntries >= 0)
        f.Write("docs.example.org.ndx", NdxFile(NdxEntries(Paths(c.ndxEntries))));
    const std::string dat = f.Read("docs.example.org.dat");
    const std::string ndx = f.Read("docs.example.org.ndx");
    Transcript t = RunPlain(f, {"-c", "second", "/m", "docs.example.org/b/", "2"}, "");
    EXPECT_EQ(t.exitCode, 0) << t.text;
    const std::vector<common::SiteConfig> sites = SitesIn(f);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].nickname, "second");
    EXPECT_EQ(f.Read(common::kSiteFileName).substr(0, first.size()), first);
    if (c.kept > 0) {
        EXPECT_TRUE(HasLine(t.text, "Database exists (" + std::to_string(c.kept) +
                                        " entries); kept.\nsaved this site."))
            << t.text;
        EXPECT_EQ(t.text.find("Database is created."), std::string::npos) << t.text;
        EXPECT_EQ(f.Read("docs.example.org.dat"), dat);
        EXPECT_EQ(f.Read("docs.example.org.ndx"), ndx);
    } else {
        EXPECT_TRUE(HasLine(t.text, "Database is created.\nsaved this site.")) << t.text;
        EXPECT_EQ(f.Read("docs.example.org.dat"), DatFile({}));
        EXPECT_EQ(f.Read("docs.example.org.ndx"), NdxFile({}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, CommandLinePair,
                         ::testing::Values(PairCase{"Aligned", 3, 3, 3},
                                           PairCase{"DataAhead", 5, 2, 5},
                                           PairCase{"IndexOnly", -1, 4, 4},
                                           PairCase{"HeadersOnly", 0, 0, 0},
                                           PairCase{"Missing", -1, -1, 0}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The menu's "(c)reate a new one" says what a "y" throws away, and only
// "y" throws it away.
TEST(InteractiveCreate, MenuTellsTheEntriesAndOnlyYEmpties) {
    for (const char* answer : {"n", "N", "x", "\r", "y"}) {
        Folder f;
        f.WritePair("robot", DatEntries(Paths(3)), NdxEntries(Paths(3)));
        const std::string dat = f.Read("robot.dat"), ndx = f.Read("robot.ndx");
        auto s = StartInDatabaseMenu(f);
        s->SendKeys("c");
        ASSERT_SCREEN(*s, "Are you sure your want to create a new base and delete the old (y/n)?");
        EXPECT_SCREEN(*s, "The database holds 3 entries.");
        s->SendKeys(answer);
        s->SendKeys("q");
        EXPECT_EQ(s->WaitExit(), 0) << answer;
        const bool emptied = answer[0] == 'y';
        EXPECT_EQ(f.Read("robot.dat"), emptied ? DatFile({}) : dat) << answer;
        EXPECT_EQ(f.Read("robot.ndx"), emptied ? NdxFile({}) : ndx) << answer;
    }
}

TEST(InteractiveCreate, EmptyPairIsNotCounted) {
    Folder f;
    f.WritePair("robot", {}, {});
    auto s = StartInDatabaseMenu(f);
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "Are you sure your want to create a new base and delete the old (y/n)?");
    EXPECT_EQ(s->Dump().find("The database holds"), std::string::npos) << s->Dump();
    s->SendKeys("nq");
    EXPECT_EQ(s->WaitExit(), 0);
}

// Half a pair is "missing" to the menu, yet its data file may hold the
// entries: the create of the missing-files dialog names them before its
// question, and anything but "y" leaves them.
TEST(InteractiveCreate, HalfAPairWithEntriesIsNamedBeforeTheQuestion) {
    Folder f;
    f.Write("half.dat", DatFile(DatEntries(Paths(2))));
    const std::string dat = f.Read("half.dat");
    auto s = StartCurator(f);
    ASSERT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" d");
    ASSERT_SCREEN(*s, "database for server: ");
    s->SendKeys("half\r");
    ASSERT_SCREEN(*s, "(anykey)?");
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "Really create a new one (y/n)?");
    EXPECT_SCREEN(*s, "The database holds 2 entries.");
    s->SendKeys("n");
    // Back at the server question.
    auto questions = [&] {
        const std::string screen = s->Dump();
        int n = 0;
        for (size_t at = screen.find("database for server:"); at != std::string::npos;
             at = screen.find("database for server:", at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 100 && questions() < 2; ++i) s->Settle(100);
    ASSERT_EQ(questions(), 2) << s->Dump();
    s->SendKeys("nosuch\r");
    ASSERT_TRUE(s->WaitForText("./nosuch.dat", 10000)) << s->Dump();
    s->SendKeys("q");
    EXPECT_EQ(s->WaitExit(), 0) << s->Dump();
    EXPECT_EQ(f.Read("half.dat"), dat);
    EXPECT_FALSE(testsupport::Exists(f / "half.ndx"));
}

}  // namespace
}  // namespace curatortest
