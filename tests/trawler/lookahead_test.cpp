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

constexpr int kChain = 16;

// A chain of pages deeper than the fetches kept ahead, met again at
// lesser depths through links five pages on, so that pages here already
// are read again from the mirror for the levels they gain. Each page has
// a stylesheet that imports another (their pictures go over the picture
// limit) and a leaf page with a stylesheet and an iframe whose frames name
// each other; every fourth page has more pictures than allowed. With
// DOCUMENTS any, pages link to a page without an ending that is served as
// none but whose mirror copy passes for one, and to a text note that is
// none. What the limits keep out (and the note names) lies under "/x/";
// the leaf pages and the chain's last link name a page that is not there.
Files ChainSite() {
    Files f;
    f["/index.html"] = "<html><a href=/c/1.html></html>\n";
    f["/img/shared.gif"] = PictureBytes("shared");
    f["/img/base.gif"] = PictureBytes("base");
    f["/img/extra.gif"] = PictureBytes("extra");
    f["/x/extra.gif"] = PictureBytes("x/extra");
    f["/img/leafbg.gif"] = PictureBytes("leafbg");
    f["/css/base.css"] =
        "b { background: url(/img/base.gif) } i { background: url(/img/extra.gif) }\n"
        "p { background: url('/img/shared.gif') } u { background: url(/x/extra.gif) }\n";
    f["/css/leaf.css"] = "body { background: url(../img/leafbg.gif) }\n";
    for (int j = 0; j < 3; ++j) {
        const std::string n = std::to_string(j);
        f["/css/s" + n + ".css"] =
            "@import url(base.css);\nh1 { background: url(/img/bg" + n + ".gif) }\n";
        f["/img/bg" + n + ".gif"] = PictureBytes("bg" + n);
    }
    for (int k = 1; k <= kChain; ++k) {
        const std::string n = std::to_string(k);
        std::string page = "<html><head><link rel=stylesheet href=/css/s" + std::to_string(k % 3) +
                           ".css></head>\n" + "<img src=/img/shared.gif><img src=" + n + ".gif>\n";
        f["/c/" + n + ".gif"] = PictureBytes("c" + n);
        if (k % 4 == 0) {
            for (int h = 1; h <= 5; ++h) {
                const std::string pic = "/img/h" + n + "-" + std::to_string(h) + ".jpg";
                f[pic] = PictureBytes(pic);
                page += "<img src=" + pic + ">";
            }
            f["/x/h" + n + ".jpg"] = PictureBytes("x/h" + n);
            page += "<img src=/x/h" + n + ".jpg>\n";
        }
        page += "<a href=" + std::to_string(k + 1) + ".html><a href=/raw/" + std::to_string(k / 2) +
                ">\n";
        if (k + 5 <= kChain) page += "<a href=" + std::to_string(k + 5) + ".html>\n";
        page += "<a href=/leaf/" + n + ".html>\n";
        if (k > 2) page += "<a href=" + std::to_string(k - 2) + ".html>\n";
        page += "<a href=/x/" + n + ".html>\n";
        f["/c/" + n + ".html"] = page + "</html>\n";
        f["/x/" + n + ".html"] = "<html>kept out</html>\n";

        f["/leaf/" + n + ".html"] =
            "<html><link rel=stylesheet href=/css/leaf.css><img src=/img/shared.gif>"
            "<img src=" +
            n + ".jpg>\n<a href=/notes/" + n + ".txt><iframe src=/frame/" + n +
            ".html></iframe>\n"
            "<a href=/c/" +
            n + ".html><a href=/gone.html></html>\n";
        f["/leaf/" + n + ".jpg"] = PictureBytes("leaf" + n);
        f["/notes/" + n + ".txt"] = "a note, no page: <img src=/x/note.gif>\n";
        f["/frame/" + n + ".html"] =
            "<html><img src=" + n + ".gif><iframe src=" + n + "-in.html></iframe></html>\n";
        f["/frame/" + n + ".gif"] = PictureBytes("frame" + n);
        f["/frame/" + n + "-in.html"] =
            "<html><img src=/img/shared.gif><iframe src=" + n + ".html></iframe></html>\n";
    }
    for (int r = 0; r <= kChain / 2; ++r)
        f["/raw/" + std::to_string(r)] =
            "<html><img src=/img/raw.gif><a href=/c/" + std::to_string(r + 1) + ".html></html>\n";
    f["/img/raw.gif"] = PictureBytes("raw");
    f["/x/note.gif"] = PictureBytes("x/note");
    return f;
}

// A site, the settings its crawls run with, and the objects that the
// limit questions (answered "g" unattended) keep out of every run.
struct SiteCase {
    const char* name;
    Files (*site)();
    int recDepth;
    bool useDBaseHTML, useDBasePics;
    int maxNrLinks, maxNrPics;
    const char* settings;
    const char* excluded;  // "" for none
    std::vector<std::string> keptOut;
    // The planner is the same whichever fetcher fetches; the external one,
    // a program start per object, runs the sections only.
    bool externalToo = false;
};

// Both database switches on (each object once), and both off (documents
// and pictures fetched again wherever they are met).
const SiteCase kCases[] = {
    {"sections, database on",
     GeneratedSite,
     3,
     true,
     true,
     6,
     4,
     "",
     "/private",
     {"/pics/i3.jpg", "/pics/i4.jpg"},
     true},
    {"sections, database off",
     GeneratedSite,
     2,
     false,
     false,
     6,
     4,
     "",
     "/private",
     {"/pics/i3.jpg", "/pics/i4.jpg"},
     true},
    {"chain, database on", ChainSite, 12, true, true, 3, 8, "REQUISITES on\r\n", "", {"/x/"}},
    {"chain, database off", ChainSite, 4, false, false, 3, 8, "REQUISITES on\r\n", "", {"/x/"}},
    {"chain, any documents",
     ChainSite,
     8,
     true,
     true,
     3,
     8,
     "REQUISITES on\r\nDOCUMENTS any\r\n",
     "",
     {"/x/"}},
};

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

Outcome Crawl(CrawlFolder& folder, const SiteCase& c, Fetching fetching) {
    // Every run starts from nothing, against the same server, so that the
    // database pairs (which name the server) compare byte for byte.
    fs::remove_all(folder.Mirror());
    for (const std::string& name : folder.RobotEntries())
        if (name.ends_with(".dat") || name.ends_with(".ndx") || name.ends_with(".log"))
            fs::remove(folder.Path() + "/" + name);
    folder.Prepare("ANSWMAXLINKS g\r\nANSWMAXPICS g\r\nFETCHER " + std::string(fetching.fetcher) +
                   "\r\nCONNECTIONS " + std::to_string(fetching.connections) + "\r\n" + c.settings);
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

// The requests naming what the limits keep out.
std::vector<std::string> KeptOutAsked(const Outcome& o, const SiteCase& c) {
    std::vector<std::string> asked;
    for (const std::string& request : o.requests)
        for (const std::string& part : c.keptOut)
            if (request.find(part) != std::string::npos) asked.push_back(request);
    return asked;
}

// Every way of fetching leaves what one connection leaves: the external
// fetcher's runs and the built-in fetcher's one connection are measured
// against the external fetcher's, the built-in fetcher's runs ahead
// against its own one connection.
class Lookahead : public ::testing::TestWithParam<Fetching> {};

TEST_P(Lookahead, LeavesWhatOneConnectionLeaves) {
    const Fetching fetching = GetParam();
    const bool external = std::string(fetching.fetcher) == "external";
    const Fetching baseline =
        external || fetching.connections == 1 ? Fetching{"external", 1} : Fetching{"builtin", 1};
    for (const SiteCase& c : kCases) {
        if (external && !c.externalToo) continue;
        SCOPED_TRACE(c.name);
        CrawlFolder folder(c.site());
        common::SiteConfig& site = folder.Site();
        site.RecDepth = c.recDepth;
        site.MaxNrLinks = c.maxNrLinks;
        site.MaxNrPics = c.maxNrPics;
        site.UseDBaseHTML = c.useDBaseHTML;
        site.UseDBasePics = c.useDBasePics;
        if (*c.excluded != '\0') {
            common::SetExclusionCount(site, 1);
            site.DoNotGet[1] = c.excluded;
        }

        const Outcome one = Crawl(folder, c, baseline);
        ASSERT_EQ(one.exitCode, 8) << "the missing page is a failed object";
        ASSERT_GT(one.mirror.size(), 20u);
        ASSERT_EQ(KeptOutAsked(one, c), std::vector<std::string>{});
        const Outcome many = Crawl(folder, c, fetching);
        EXPECT_EQ(many.exitCode, one.exitCode);
        EXPECT_EQ(many.mirror, one.mirror);
        EXPECT_TRUE(many.dat == one.dat) << "data files differ";
        EXPECT_TRUE(many.ndx == one.ndx) << "index files differ";
        EXPECT_EQ(many.log, one.log);
        // Nothing fetched ahead that the crawl did not ask for: above all
        // nothing the limit answers keep out.
        EXPECT_EQ(many.requests, one.requests);
        EXPECT_EQ(KeptOutAsked(many, c), std::vector<std::string>{});
        // A fetch taken from those run ahead shows what a fetch at its turn
        // shows: the built-in fetcher starts no program to name.
        EXPECT_EQ(many.callsShown, external);
        for (const std::string& name : folder.RobotEntries())
            EXPECT_FALSE(name.starts_with("#")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, Lookahead,
                         ::testing::Values(Fetching{"external", 4}, Fetching{"external", 8},
                                           Fetching{"external", 16}, Fetching{"builtin", 1},
                                           Fetching{"builtin", 4}, Fetching{"builtin", 8},
                                           Fetching{"builtin", 16}),
                         [](const auto& p) {
                             return std::string(p.param.fetcher) +
                                    std::to_string(p.param.connections);
                         });

}  // namespace
}  // namespace crawltest
