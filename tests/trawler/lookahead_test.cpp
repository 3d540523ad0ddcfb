// Fetches running ahead of the crawl: with several connections the robot
// leaves exactly what it leaves with one, end to end over HTTP on
// 127.0.0.1 through the real fetcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/trawler/crawl_fixture.h"

namespace crawltest {
namespace {

namespace fs = std::filesystem;

// Five sections of four pages. Every page shows one picture all pages
// share and a "logo.gif" of its own section's folder (the same name in
// every section); each section's first page holds more pictures than
// allowed, the start page more links than allowed. Pages link across
// sections, back to the start, to a page that is not there and to a
// folder the site excludes.
Files GeneratedSite() {
    Files f;
    f["/img/shared.gif"] = PictureBytes("shared");
    f["/private/secret.html"] = "<p>secret</p>\n";
    std::string index = "<html><img src=img/shared.gif>\n";
    for (int s = 1; s <= 5; ++s) {
        const std::string sec = "/s" + std::to_string(s);
        const std::string next = "/s" + std::to_string(s % 5 + 1);
        index += "<a href=" + sec.substr(1) + "/p1.html>\n";
        f[sec + "/logo.gif"] = PictureBytes(sec + "/logo");
        for (int p = 1; p <= 4; ++p) {
            std::string page = "<html><img src=/img/shared.gif><img src=logo.gif>\n";
            if (p == 1) {
                for (int k = 1; k <= 4; ++k) {
                    const std::string pic = sec + "/pics/i" + std::to_string(k) + ".jpg";
                    f[pic] = PictureBytes(pic);
                    page += "<img src=pics/i" + std::to_string(k) + ".jpg>\n";
                }
            }
            page += "<a href=p" + std::to_string(p % 4 + 1) + ".html>\n";
            page += "<a href=" + next + "/p" + std::to_string(p) + ".html>\n";
            page += "<a href=/index.html><a href=/missing.html><a href=/private/secret.html>\n";
            f[sec + "/p" + std::to_string(p) + ".html"] = page + "</html>\n";
        }
    }
    index += "<a href=s1/p2.html><a href=s4/p3.html>\n";
    f["/index.html"] = index + "</html>\n";
    return f;
}

// What a run leaves and what it asked the server for.
struct Outcome {
    int exitCode = -1;
    Files mirror;  // mirror file -> bytes
    std::string dat, ndx;
    std::vector<std::string> log;       // without time stamps and the writer's lines
    std::vector<std::string> requests;  // sorted: how often each object was fetched
    bool callsShown = false;            // "calling:" lines of a started fetcher program
};

// Who fetches and how many at once.
struct Fetching {
    const char* fetcher;
    int connections;
};

Outcome Crawl(CrawlFolder& folder, Fetching fetching) {
    // Every run starts from nothing, against the same server, so that the
    // database pairs (which name the server) compare byte for byte.
    fs::remove_all(folder.Mirror());
    for (const std::string& name : folder.RobotEntries())
        if (name.ends_with(".dat") || name.ends_with(".ndx") || name.ends_with(".log"))
            fs::remove(folder.Path() + "/" + name);
    folder.Prepare("ANSWMAXLINKS g\r\nANSWMAXPICS g\r\nFETCHER " + std::string(fetching.fetcher) +
                   "\r\nCONNECTIONS " + std::to_string(fetching.connections) + "\r\n");
    const size_t asked = folder.Server().Requests().size();
    Outcome o;
    const testsupport::RunResult r = folder.RunUnattended();
    o.exitCode = r.exitCode;
    o.callsShown = r.out.find("calling: ") != std::string::npos;
    for (const std::string& file : folder.MirrorFiles())
        o.mirror[file] = testsupport::ReadFile(folder.Mirror() + "/" + file);
    o.dat = testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat");
    o.ndx = testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".ndx");
    for (const std::string& line : folder.LogMessages())
        if (!line.starts_with("Thread: writing NDX back")) o.log.push_back(line);
    const std::vector<std::string> all = folder.Server().Requests();
    o.requests.assign(all.begin() + static_cast<long>(asked), all.end());
    std::sort(o.requests.begin(), o.requests.end());
    return o;
}

struct Variant {
    const char* name;
    int recDepth;
    bool useDBaseHTML, useDBasePics;
};

// Both database switches on (each object once), and both off (documents
// and pictures fetched again wherever they are met).
const Variant kVariants[] = {
    {"database on", 3, true, true},
    {"database off", 2, false, false},
};

// Every way of fetching leaves what the external fetcher leaves with one
// connection.
class Lookahead : public ::testing::TestWithParam<Fetching> {};

TEST_P(Lookahead, LeavesWhatOneConnectionLeaves) {
    const Fetching fetching = GetParam();
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        CrawlFolder folder(GeneratedSite());
        common::SiteConfig& site = folder.Site();
        site.RecDepth = v.recDepth;
        site.MaxNrLinks = 6;
        site.MaxNrPics = 4;
        site.UseDBaseHTML = v.useDBaseHTML;
        site.UseDBasePics = v.useDBasePics;
        common::SetExclusionCount(site, 1);
        site.DoNotGet[1] = "/private";

        const Outcome one = Crawl(folder, Fetching{"external", 1});
        ASSERT_EQ(one.exitCode, 8) << "the missing page is a failed object";
        ASSERT_GT(one.mirror.size(), 20u);
        const Outcome many = Crawl(folder, fetching);
        EXPECT_EQ(many.exitCode, one.exitCode);
        EXPECT_EQ(many.mirror, one.mirror);
        EXPECT_TRUE(many.dat == one.dat) << "data files differ";
        EXPECT_TRUE(many.ndx == one.ndx) << "index files differ";
        EXPECT_EQ(many.log, one.log);
        EXPECT_EQ(many.requests, one.requests);
        // A fetch taken from those run ahead shows what a fetch at its turn
        // shows: the built-in fetcher starts no program to name.
        EXPECT_EQ(many.callsShown, std::string(fetching.fetcher) == "external");
        for (const std::string& name : folder.RobotEntries())
            EXPECT_FALSE(name.starts_with("#")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, Lookahead,
                         ::testing::Values(Fetching{"external", 4}, Fetching{"external", 8},
                                           Fetching{"builtin", 1}, Fetching{"builtin", 4},
                                           Fetching{"builtin", 8}),
                         [](const auto& p) {
                             return std::string(p.param.fetcher) +
                                    std::to_string(p.param.connections);
                         });

}  // namespace
}  // namespace crawltest
