// Signals and the end of keyboard input at each stage of a run: every way
// out after the busy flag exists goes through the orderly end (closing log
// lines, index written back with exactly the placed objects, one index
// entry per data record, no temporary file left in LocalPath, no busy flag),
// the terminal is restored, and the exit code tells why the run ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <functional>
#include <regex>

#include "common/records.h"
#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

constexpr int kWait = 15000;
constexpr int kOldEntries = 60000;  // a write-back long enough to be caught

enum class Stage {
    SiteDialog,
    Confirmation,
    Fetch,
    LinkLimit,
    PictureLimit,
    HaltQuestion,
    WriteBack
};

const char* StageName(Stage s) {
    switch (s) {
        case Stage::SiteDialog:
            return "SiteDialog";
        case Stage::Confirmation:
            return "Confirmation";
        case Stage::Fetch:
            return "Fetch";
        case Stage::LinkLimit:
            return "LinkLimit";
        case Stage::PictureLimit:
            return "PictureLimit";
        case Stage::HaltQuestion:
            return "HaltQuestion";
        case Stage::WriteBack:
            return "WriteBack";
    }
    return "?";
}

struct Case {
    Stage stage;
    int signal;  // 0: the keyboard input ends instead
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const char* sig = info.param.signal == SIGINT    ? "Sigint"
                      : info.param.signal == SIGTERM ? "Sigterm"
                      : info.param.signal == SIGHUP  ? "Sighup"
                                                     : "EndOfInput";
    return std::string(StageName(info.param.stage)) + sig;
}

testsupport::HttpResponse Stalled(const std::string& body) {
    testsupport::HttpResponse r;
    r.body = body;
    r.delayMs = 120000;
    return r;
}

// The site of each stage. Mostly a start document with a quick and a
// stalled picture and two links, the second of which stalls as well.
// Without the pictures, the links are reached at once (the link limit);
// for the write-back, "a.html" with its picture is placed and then its
// three links ask the limit question, during which the writer saves.
Files StageSite(Stage stage) {
    Files f = {{"/index.html",
                "<img src=\"logo.gif\"><img src=\"slow.gif\"><a href=\"a.html\">a</a><a "
                "href=\"b.html\">b</a>\n"},
               {"/logo.gif", crawltest::PictureBytes("logo")},
               {"/slow.gif", crawltest::PictureBytes("slow")},
               {"/a.html", "<img src=\"a.gif\">\n"},
               {"/a.gif", crawltest::PictureBytes("a")},
               {"/b.html", "<img src=\"b.gif\">\n"},
               {"/b.gif", crawltest::PictureBytes("b")}};
    if (stage == Stage::LinkLimit || stage == Stage::WriteBack)
        f["/index.html"] = "<a href=\"a.html\">a</a><a href=\"b.html\">b</a>\n";
    if (stage == Stage::WriteBack || stage == Stage::LinkLimit)
        f["/a.html"] =
            "<img src=\"a.gif\"><a href=\"c1.html\"></a><a href=\"c2.html\"></a><a "
            "href=\"c3.html\"></a>\n";
    return f;
}

// Old entries for the write-back stage: an aligned pair of `n` entries.
void WriteOldPair(CrawlFolder& folder, int n) {
    std::string dat, ndx;
    std::array<unsigned char, common::kDataRecordSize> d{};
    std::array<unsigned char, common::kIndexRecordSize> x{};
    common::EncodeData(common::DataHeader(), d);
    common::EncodeIndex(common::IndexHeader(), x);
    dat.append(reinterpret_cast<const char*>(d.data()), d.size());
    ndx.append(reinterpret_cast<const char*>(x.data()), x.size());
    for (int i = 1; i <= n; ++i) {
        common::DataRecord r;
        r.server = folder.Site().server;
        r.path = "/old/" + std::to_string(i) + ".html";
        r.PathDir = "/old/";
        r.PathName = std::to_string(i) + ".html";
        r.year = 1996;
        d.fill(0);
        common::EncodeData(r, d);
        dat.append(reinterpret_cast<const char*>(d.data()), d.size());
        x.fill(0);
        common::EncodeIndex(common::IndexRecord{r.path, i}, x);
        ndx.append(reinterpret_cast<const char*>(x.data()), x.size());
    }
    testsupport::WriteFile(folder.Path() + "/" + folder.Site().server + ".dat", dat);
    testsupport::WriteFile(folder.Path() + "/" + folder.Site().server + ".ndx", ndx);
}

bool Asked(CrawlFolder& folder, const std::string& target) {
    for (const auto& r : folder.Server().Requests())
        if (r == target) return true;
    return false;
}

bool WriterLogged(CrawlFolder& folder) {
    return testsupport::ReadFile(folder.Path() + "/Trawler1.log")
               .find("Thread: writing NDX back to disk for your security.") != std::string::npos;
}

class Interrupted : public ::testing::TestWithParam<Case> {};

TEST_P(Interrupted, EndsInOrder) {
    const Case& c = GetParam();
    CrawlFolder folder(StageSite(c.stage));
    common::SiteConfig& site = folder.Site();
    site.RecDepth = 1;
    folder.Server().Route("/slow.gif", Stalled(crawltest::PictureBytes("slow")));
    folder.Server().Route("/b.html", Stalled("<img src=\"b.gif\">\n"));
    if (c.stage == Stage::LinkLimit) {
        // The question comes once "a.html" and its picture are placed and
        // long before the writer's first save, so only the orderly end's
        // write-back can bring their entries to the index file.
        site.RecDepth = 2;
        site.MaxNrLinks = 2;
    }
    if (c.stage == Stage::PictureLimit) site.MaxNrPics = 1;
    if (c.stage == Stage::WriteBack) {
        site.RecDepth = 2;
        site.MaxNrLinks = 2;
        WriteOldPair(folder, kOldEntries);
    }
    // The write-back stage waits for the writer's save; the link-limit
    // stage relies on the question coming long before the first one.
    folder.Prepare(c.stage == Stage::WriteBack ? crawltest::kShortSavePeriod : "");

    const bool unattended = c.stage == Stage::Fetch;
    std::vector<std::string> args;
    if (c.stage != Stage::SiteDialog) args.push_back(crawltest::kNick);
    if (unattended) args.push_back("-u");
    testsupport::PtyOptions options;
    options.cwd = folder.Path();
    options.keysThroughPipe = c.signal == 0;
    testsupport::PtySession s(testsupport::ProgramPath("trawler"), args, options);

    auto wait = [&](const std::string& text) { return s.WaitForText(text, kWait); };
    switch (c.stage) {
        case Stage::SiteDialog:
            ASSERT_TRUE(wait("Which site do you want to get")) << s.Dump();
            break;
        case Stage::Confirmation:
            ASSERT_TRUE(wait("Do you like that (y/n)?")) << s.Dump();
            break;
        case Stage::Fetch:
            for (int waited = 0; waited < kWait && !Asked(folder, "/slow.gif"); waited += 20)
                s.Settle(20);
            ASSERT_TRUE(Asked(folder, "/slow.gif")) << s.Dump();
            break;
        case Stage::LinkLimit:
            ASSERT_TRUE(wait("Do you like that (y/n)?")) << s.Dump();
            s.SendKeys("y");
            ASSERT_TRUE(wait("(G)et only 2 links")) << s.Dump();
            break;
        case Stage::PictureLimit:
            ASSERT_TRUE(wait("Do you like that (y/n)?")) << s.Dump();
            s.SendKeys("y");
            ASSERT_TRUE(wait("(G)et only 1 pics")) << s.Dump();
            break;
        case Stage::HaltQuestion:
            ASSERT_TRUE(wait("Do you like that (y/n)?")) << s.Dump();
            s.SendKeys("yq");
            ASSERT_TRUE(wait("you can (h)alt the program or go on.")) << s.Dump();
            break;
        case Stage::WriteBack:
            ASSERT_TRUE(wait("Do you like that (y/n)?")) << s.Dump();
            s.SendKeys("y");
            ASSERT_TRUE(wait("(G)et only 2 links")) << s.Dump();
            // The thread's log line comes right before it writes the index.
            for (int waited = 0; waited < 30000 && !WriterLogged(folder); waited += 5) s.Settle(5);
            ASSERT_TRUE(WriterLogged(folder)) << s.Dump();
            break;
    }
    if (c.signal)
        s.Signal(c.signal);
    else
        s.CloseKeys();
    const int want = c.signal ? 128 + c.signal : 1;
    EXPECT_EQ(s.WaitExit(60000), want) << s.Dump();
    EXPECT_TRUE(WaitGroupGone(s.Pid(), kWait)) << "the fetcher outlived the run";
    EXPECT_TRUE(s.TerminalRestored());
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1"));

    if (c.stage == Stage::SiteDialog) {
        EXPECT_FALSE(testsupport::Exists(folder.Path() + "/Trawler1.log"));
    } else {
        const std::vector<std::string> log = folder.LogMessages();
        ASSERT_GE(log.size(), 8u);
        static const std::regex count(
            R"(no\. objects (got         |already here|failed      ): \d+)");
        const std::vector<std::string> tail(log.end() - 7, log.end());
        EXPECT_EQ(tail[0], "terminating program...");
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::regex_match(tail[i], count)) << tail[i];
        EXPECT_EQ(tail[4], "ready. Thank you for using me.");
        EXPECT_EQ(tail[5], "version: 0.75 early Beta end.");
        EXPECT_EQ(tail[6], "");
    }
    const std::string dat = testsupport::ReadFile(folder.Path() + "/" + site.server + ".dat");
    const std::string ndx = testsupport::ReadFile(folder.Path() + "/" + site.server + ".ndx");
    // Whatever the stage, the pair and the mirror agree: one index entry
    // per data record, and nothing fetched waits unplaced in LocalPath.
    EXPECT_EQ(Join(PairFaults(dat, ndx, true)), "");
    EXPECT_TRUE(Aligned(dat, ndx));
    // Every placed object is in the index, and nothing else is.
    std::vector<std::string> missing = IndexedButMissing(folder);
    if (c.stage == Stage::LinkLimit) {
        ASSERT_EQ(folder.IndexRecords().size(), 3u) << "the header, a.html and a.gif";
        EXPECT_EQ(folder.IndexRecords()[1].path, "/a.html");
        EXPECT_EQ(folder.IndexRecords()[2].path, "/a.gif");
    }
    if (c.stage == Stage::WriteBack) {
        EXPECT_EQ(folder.IndexRecords().size(), static_cast<size_t>(kOldEntries) + 3)
            << "the old entries, a.html and a.gif";
        missing.erase(std::remove_if(missing.begin(), missing.end(),
                                     [](const std::string& m) {
                                         return m.find(" /old/") != std::string::npos;
                                     }),
                      missing.end());
    }
    EXPECT_EQ(Join(missing), "");
    EXPECT_EQ(Join(MirrorFaults(folder, {}, false, false)), "");
    EXPECT_EQ(Join(RobotFolderFaults(folder)), "");
}

std::vector<Case> Cases() {
    std::vector<Case> out;
    for (Stage stage : {Stage::SiteDialog, Stage::Confirmation, Stage::Fetch, Stage::LinkLimit,
                        Stage::PictureLimit, Stage::HaltQuestion, Stage::WriteBack})
        for (int sig : {SIGINT, SIGTERM, SIGHUP, 0}) {
            // The end of input during a fetch is no event.
            if (sig == 0 && stage == Stage::Fetch) continue;
            out.push_back({stage, sig});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Stages, Interrupted, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace reliability
