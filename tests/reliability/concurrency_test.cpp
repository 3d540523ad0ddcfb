// Several processes on the same files: robot runs side by side on their
// own databases, a robot run or curator refused on a pair a run holds,
// and curator sessions that change one site configuration file at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <thread>

#include "common/exitcodes.h"
#include "common/records.h"
#include "common/siteconfig.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/run.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
constexpr int kWait = 15000;

std::string SiteBytes(const common::SiteConfig& site) {
    std::array<unsigned char, common::kSiteRecordSize> b{};
    common::EncodeSite(site, b);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::vector<common::SiteConfig> ReadSites(const std::string& bytes) {
    std::vector<common::SiteConfig> out;
    for (size_t at = 0; at + common::kSiteRecordSize <= bytes.size();
         at += common::kSiteRecordSize) {
        std::array<unsigned char, common::kSiteRecordSize> b;
        std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data() + at), b.size(), b.begin());
        out.push_back(common::DecodeSite(b));
    }
    return out;
}

// A web site whose picture answers after `delayMs`, so that a run is
// known to be in its fetch while another process starts.
struct SlowSite {
    testsupport::TempDir web;
    std::unique_ptr<testsupport::HttpServer> server;
    Files files;
    explicit SlowSite(int delayMs, const std::string& name) {
        files = {{"/index.html", "<img src=\"" + name + ".gif\"><a href=\"p.html\">p</a>\n"},
                 {"/" + name + ".gif", crawltest::PictureBytes(name)},
                 {"/p.html", "<img src=\"p.gif\">\n"},
                 {"/p.gif", crawltest::PictureBytes("p" + name)}};
        for (const auto& [path, bytes] : files) testsupport::WriteFile(web.Path() + path, bytes);
        server = std::make_unique<testsupport::HttpServer>(web.Path());
        testsupport::HttpResponse slow;
        slow.body = files["/" + name + ".gif"];
        slow.delayMs = delayMs;
        server->Route("/" + name + ".gif", slow);
    }
    bool Asked(const std::string& target) const {
        auto r = server->Requests();
        return std::find(r.begin(), r.end(), target) != r.end();
    }
};

// One robot folder holding several sites, each with its own empty pair.
struct Robot {
    testsupport::TempDir dir;
    std::vector<common::SiteConfig> sites;
    void Add(const std::string& nick, const std::string& server) {
        common::SiteConfig s;
        s.nickname = nick;
        s.server = server;
        s.RemPath = "/index.html";
        s.LocalPath = nick;
        s.RecDepth = 1;
        s.MaxNrLinks = 10;
        s.MaxNrPics = 10;
        common::SetExclusionCount(s, 0);
        sites.push_back(s);
    }
    void Write() {
        testsupport::WriteFile(dir / "Trawler.cfg", "PATH .\r\n");
        std::string file;
        for (const auto& s : sites) file += SiteBytes(s);
        testsupport::WriteFile(dir / common::kSiteFileName, file);
        std::array<unsigned char, common::kDataRecordSize> d{};
        std::array<unsigned char, common::kIndexRecordSize> x{};
        common::EncodeData(common::DataHeader(), d);
        common::EncodeIndex(common::IndexHeader(), x);
        for (const auto& s : sites) {
            testsupport::WriteFile(dir / (s.server + ".dat"),
                                   std::string(reinterpret_cast<char*>(d.data()), d.size()));
            testsupport::WriteFile(dir / (s.server + ".ndx"),
                                   std::string(reinterpret_cast<char*>(x.data()), x.size()));
        }
        if (!fs::exists(dir / "pullpage"))
            fs::create_symlink(testsupport::ProgramPath("pullpage"), dir / "pullpage");
    }
    std::unique_ptr<testsupport::PtySession> Start(const std::vector<std::string>& args) {
        testsupport::PtyOptions options;
        options.cwd = dir.Path();
        return std::make_unique<testsupport::PtySession>(testsupport::ProgramPath("trawler"), args,
                                                         options);
    }
    std::string Pair(const std::string& server) const {
        return testsupport::ReadFile(dir / (server + ".dat")) +
               testsupport::ReadFile(dir / (server + ".ndx"));
    }
};

void WaitAsked(testsupport::PtySession& s, const SlowSite& site, const std::string& target) {
    for (int waited = 0; waited < kWait && !site.Asked(target); waited += 20) s.Settle(20);
    ASSERT_TRUE(site.Asked(target)) << s.Dump();
}

std::vector<std::string> MirrorFaultsOf(const Robot& r, const std::string& nick,
                                        const Files& files) {
    std::vector<std::string> faults;
    for (const auto& [path, bytes] : files) {
        const std::string have = testsupport::ReadFile(r.dir / (nick + path));
        if (have != bytes) faults.push_back(nick + path + " missing or different");
    }
    return faults;
}

TEST(Concurrency, TwoRunsOnDifferentSitesGetNumbersOneAndTwo) {
    SlowSite one(4000, "one"), two(0, "two");
    Robot r;
    r.Add("one", one.server->HostPort());
    r.Add("two", two.server->HostPort());
    r.Write();
    auto first = r.Start({"one", "-u"});
    WaitAsked(*first, one, "/one.gif");  // run 1 holds flag 1 and sits in a fetch
    auto second = r.Start({"two", "-u"});
    EXPECT_EQ(second->WaitExit(60000), 0) << second->Dump();
    EXPECT_EQ(first->WaitExit(60000), 0) << first->Dump();
    EXPECT_TRUE(first->TerminalRestored());
    EXPECT_TRUE(second->TerminalRestored());
    EXPECT_FALSE(testsupport::Exists(r.dir / "rbusy.1"));
    EXPECT_FALSE(testsupport::Exists(r.dir / "rbusy.2"));
    for (const auto& [n, site] : {std::pair{1, &r.sites[0]}, std::pair{2, &r.sites[1]}}) {
        const std::string log =
            testsupport::ReadFile(r.dir / ("Trawler" + std::to_string(n) + ".log"));
        EXPECT_NE(log.find("version: 0.75 early Beta end."), std::string::npos) << n;
        const std::string dat = testsupport::ReadFile(r.dir / (site->server + ".dat"));
        const std::string ndx = testsupport::ReadFile(r.dir / (site->server + ".ndx"));
        EXPECT_EQ(Join(PairFaults(dat, ndx, true)), "") << n;
        EXPECT_TRUE(Aligned(dat, ndx)) << n;
        EXPECT_EQ(ndx.size(), 4u * common::kIndexRecordSize)
            << "header, the picture, p.html, p.gif";
    }
    // Each log names its own site's objects only.
    EXPECT_NE(testsupport::ReadFile(r.dir / "Trawler1.log").find("one.gif"), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(r.dir / "Trawler2.log").find("two.gif"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(r.dir / "Trawler1.log").find("two.gif"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(r.dir / "Trawler2.log").find("one.gif"), std::string::npos);
    EXPECT_EQ(Join(MirrorFaultsOf(r, "one", one.files)), "");
    EXPECT_EQ(Join(MirrorFaultsOf(r, "two", two.files)), "");
}

TEST(Concurrency, APairHeldByARunIsRefusedToRobotAndCurator) {
    SlowSite one(120000, "one");
    Robot r;
    r.Add("one", one.server->HostPort());
    r.Add("again", one.server->HostPort());  // another site on the same server: the same pair
    r.Write();
    auto first = r.Start({"one", "-u"});
    WaitAsked(*first, one, "/one.gif");
    const std::string pair = r.Pair(one.server->HostPort());
    const std::string log1 = testsupport::ReadFile(r.dir / "Trawler1.log");

    // A second robot run on the pair.
    auto second = r.Start({"again", "-u"});
    ASSERT_TRUE(second->WaitForText("The database files are in use by another program.", kWait))
        << second->Dump();
    EXPECT_EQ(second->WaitExit(kWait), common::kExitDatabaseBusy);
    EXPECT_TRUE(second->TerminalRestored());
    EXPECT_FALSE(testsupport::Exists(r.dir / "rbusy.2"));
    EXPECT_FALSE(testsupport::Exists(r.dir / "Trawler2.log"));
    EXPECT_FALSE(testsupport::Exists(r.dir / "again"));

    // curator asked for the same pair: refused, then quit.
    testsupport::RunOptions options;
    options.cwd = r.dir.Path();
    options.input = " d" + one.server->HostPort() + "\rq";
    testsupport::RunResult c =
        testsupport::RunProgram(testsupport::ProgramPath("curator"), {}, options);
    EXPECT_EQ(c.exitCode, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("are in use by another program (a robot run or another curator)."),
              std::string::npos)
        << c.out;
    // "-c" on a server whose pair is held never empties that pair.
    testsupport::RunResult create = testsupport::RunProgram(
        testsupport::ProgramPath("curator"),
        {"-c", "third", "m3", one.server->HostPort() + "/index.html", "1"}, options);
    EXPECT_EQ(r.Pair(one.server->HostPort()), pair) << create.out << create.err;
    EXPECT_EQ(testsupport::ReadFile(r.dir / "Trawler1.log"), log1);

    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitExit(kWait), 128 + SIGTERM);
}

// Sessions that delete sites through the browser and sessions that create
// sites from the command line, all at once: the sites shown and deleted
// are gone, every other site is still there, exactly once. The deleters
// take the last sites of the file, whose places the moves of a delete
// change.
TEST(Concurrency, CuratorSessionsOnOneSiteFileLoseNoSite) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", "PATH .\r\n");
        constexpr int kStart = 12, kDeleters = 4, kCreators = 6;
        std::string file;
        for (int i = 0; i < kStart; ++i) {
            common::SiteConfig s;
            s.nickname = "old" + std::to_string(i);
            s.server = "h" + std::to_string(i) + ".example";
            s.RemPath = "/index.html";
            s.LocalPath = "/m/" + s.nickname;
            common::SetExclusionCount(s, 0);
            file += SiteBytes(s);
        }
        testsupport::WriteFile(dir / common::kSiteFileName, file);

        std::vector<std::thread> sessions;
        std::vector<testsupport::RunResult> results(kDeleters + kCreators);
        for (int i = 0; i < kDeleters + kCreators; ++i) {
            sessions.emplace_back([&, i] {
                testsupport::RunOptions options;
                options.cwd = dir.Path();
                if (i < kDeleters) {
                    // Banner, site menu, browser, step to site kStart-1-i,
                    // delete it, yes, quit all.
                    options.input = " sv" + std::string(kStart - 1 - i, '+') + "dyqqq";
                    results[i] =
                        testsupport::RunProgram(testsupport::ProgramPath("curator"), {}, options);
                } else {
                    const std::string n = std::to_string(i);
                    results[i] = testsupport::RunProgram(
                        testsupport::ProgramPath("curator"),
                        {"-c", "new" + n, "/m/new" + n, "n" + n + ".example/index.html", "1"},
                        options);
                }
            });
        }
        for (auto& t : sessions) t.join();
        for (int i = 0; i < kDeleters + kCreators; ++i)
            EXPECT_EQ(results[i].exitCode, 0) << i << "\n" << results[i].out << results[i].err;

        // What each deleter had on its screen when it answered the
        // question: usually the old site at the place it stepped to, but
        // the moves of the other deletes and the creations can put another
        // site there first (and two deleters may even show the same one).
        std::set<std::string> shown;
        for (int i = 0; i < kDeleters; ++i) {
            const std::string& out = results[i].out;
            const size_t question = out.find("delete this site, sure (y/n)?");
            ASSERT_NE(question, std::string::npos) << out;
            const std::string label = "nickname       : ";
            const size_t at = out.rfind(label, question);
            ASSERT_NE(at, std::string::npos) << out;
            const size_t from = at + label.size();
            shown.insert(out.substr(from, out.find('\n', from) - from));
        }

        const std::string after = testsupport::ReadFile(dir / common::kSiteFileName);
        EXPECT_EQ(after.size() % common::kSiteRecordSize, 0u);
        std::multiset<std::string> names;
        for (const auto& s : ReadSites(after)) names.insert(s.nickname);
        std::vector<std::string> all;
        for (int i = 0; i < kStart; ++i) all.push_back("old" + std::to_string(i));
        for (int i = kDeleters; i < kDeleters + kCreators; ++i)
            all.push_back("new" + std::to_string(i));
        for (const std::string& name : all) {
            const bool deleted = shown.count(name) != 0;
            EXPECT_EQ(names.count(name), deleted ? 0u : 1u)
                << name << (deleted ? " was shown and deleted" : " was lost");
        }
        EXPECT_EQ(names.size(), all.size() - shown.size());
    }
}

}  // namespace
}  // namespace reliability
