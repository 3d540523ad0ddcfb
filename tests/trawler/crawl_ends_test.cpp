// Whole mirrors within the depth whatever order the walk meets documents
// in, runs that end early and are completed by the next one, objects that
// cannot be placed, a LocalPath that cannot be used, the index writer
// during a long fetch, and the exit codes: end to end over HTTP on
// 127.0.0.1 through the real fetcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/trawler/crawl_fixture.h"
#include "tests/trawler/startup_fixture.h"

namespace crawltest {
namespace {

constexpr char kWriterLine[] = "Thread: writing NDX back to disk for your security.";

std::vector<std::string> Closing(int got, int skipped, int failed) {
    return trawlertest::ClosingMessages(got, skipped, failed);
}

// What a breadth-first walk of the served site reaches within `depth`
// links of `start`: every document and the pictures of each, as mirror
// files. The pages here name links as href=X and pictures as src=X,
// unquoted, all in the site's root folder.
std::vector<std::string> BreadthFirst(const Files& files, const std::string& start, int depth) {
    static const std::regex ref(R"((href|src)=([^ >]+))");
    std::set<std::string> documents{start};
    std::set<std::string> mirror{start.substr(1)};
    std::deque<std::pair<std::string, int>> queue{{start, 0}};
    while (!queue.empty()) {
        const auto [document, level] = queue.front();
        queue.pop_front();
        const std::string& body = files.at(document);
        for (std::sregex_iterator it(body.begin(), body.end(), ref), end; it != end; ++it) {
            const std::string path = "/" + (*it)[2].str();
            if (!files.count(path)) continue;
            if ((*it)[1] == "src") {
                mirror.insert(path.substr(1));
            } else if (level < depth && documents.insert(path).second) {
                mirror.insert(path.substr(1));
                queue.emplace_back(path, level + 1);
            }
        }
    }
    return {mirror.begin(), mirror.end()};
}

// One index entry per data record, each pointing at its own, and every
// recorded object in the mirror.
void ExpectAlignedWithMirror(const CrawlFolder& folder) {
    const auto data = folder.DataRecords();
    const auto index = folder.IndexRecords();
    ASSERT_EQ(data.size(), index.size());
    const std::vector<std::string> files = folder.MirrorFiles();
    for (size_t i = 1; i < index.size(); ++i) {
        EXPECT_EQ(index[i].DatPos, static_cast<int>(i));
        EXPECT_EQ(index[i].path, data[i].path);
        EXPECT_TRUE(std::count(files.begin(), files.end(), index[i].path.substr(1)) == 1)
            << index[i].path << " is recorded but not in the mirror";
    }
}

bool Asked(const CrawlFolder& folder, const std::string& target) {
    const auto requests = const_cast<CrawlFolder&>(folder).Server().Requests();
    return std::find(requests.begin(), requests.end(), target) != requests.end();
}

// A page first met at the deepest level and later one level higher: the
// second meeting expands it again from its mirror copy, so every depth
// gives the breadth-first set, each object fetched once.
TEST(CrawlDepth, MirrorEqualsTheBreadthFirstSet) {
    const Files site = {
        {"/index.html", "<a href=a.html> <a href=b.html>\n"},
        {"/a.html", "<a href=b.html>\n"},
        {"/b.html", "<a href=c.html> <img src=b.gif>\n"},
        {"/c.html", "<a href=d.html> <img src=c.gif>\n"},
        {"/d.html", "<a href=e.html> <img src=d.gif>\n"},
        {"/e.html", "the end\n"},
        {"/b.gif", PictureBytes("b")},
        {"/c.gif", PictureBytes("c")},
        {"/d.gif", PictureBytes("d")},
    };
    for (int depth : {1, 2, 3, 4}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        CrawlFolder folder(site);
        folder.Site().RecDepth = depth;
        folder.Prepare();
        const auto result = folder.RunUnattended();
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> expected = BreadthFirst(site, "/index.html", depth);
        EXPECT_EQ(folder.MirrorFiles(), expected);
        for (const std::string& file : expected)
            EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/" + file), site.at("/" + file));
        auto requests = folder.Server().Requests();
        std::sort(requests.begin(), requests.end());
        EXPECT_EQ(std::adjacent_find(requests.begin(), requests.end()), requests.end())
            << "an object was fetched twice";
        EXPECT_EQ(requests.size(), expected.size());
        ExpectAlignedWithMirror(folder);
        EXPECT_EQ(folder.DataRecords().size(), expected.size());  // all but the start, + header
    }
}

// Halted with q then h while a document waits for its pictures: nothing
// of that document is kept, the pair stays aligned with the mirror, and
// the next run completes the mirror through the documents recorded
// before the halt.
TEST(CrawlDepth, HaltedRunIsCompletedByTheNextRun) {
    const Files site = {
        {"/index.html", "<a href=a.html> <a href=e.html>\n"},
        {"/a.html", "<a href=b.html> <img src=a.gif>\n"},
        {"/b.html", "<img src=b1.gif> <img src=b2.gif> <a href=f.html>\n"},
        {"/e.html", "<img src=e.gif>\n"},
        {"/f.html", "beyond the depth\n"},
        {"/a.gif", PictureBytes("a")},
        {"/b1.gif", PictureBytes("b1")},
        {"/b2.gif", PictureBytes("b2")},
        {"/e.gif", PictureBytes("e")},
    };
    CrawlFolder folder(site);
    testsupport::HttpResponse slow;
    slow.body = site.at("/b.html");
    slow.delayMs = 1500;
    folder.Server().Route("/b.html", slow);
    folder.Site().RecDepth = 2;
    folder.Prepare();

    auto s = folder.Start({kNick});
    ASSERT_TRUE(s->WaitForText("Do you like that (y/n)?", kWait)) << s->Dump();
    s->SendKeys("y");
    for (int waited = 0; waited < kWait && !Asked(folder, "/b.html"); waited += 20) s->Settle(20);
    ASSERT_TRUE(Asked(folder, "/b.html")) << s->Dump();
    s->SendKeys("q");  // read by the quit check after b1.gif
    ASSERT_TRUE(s->WaitForText("you can (h)alt the program", kWait)) << s->Dump();
    s->SendKeys("h");
    ASSERT_EQ(s->WaitExit(kWait), 0) << s->Dump();

    EXPECT_EQ(folder.MirrorFiles(), (std::vector<std::string>{"a.gif", "a.html", "index.html"}));
    ExpectAlignedWithMirror(folder);
    EXPECT_EQ(folder.DataRecords().size(), 3u);
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(), Closing(5, 0, 0), &missing)) << missing;

    const auto second = folder.RunUnattended();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(folder.MirrorFiles(), BreadthFirst(site, "/index.html", 2));
    ExpectAlignedWithMirror(folder);
    const auto log = folder.LogMessages();
    EXPECT_TRUE(InOrder(log,
                        {"GetDoc: Object /a.html is already here.", "found ref: /b.html",
                         "GetPic: Object /a.gif is already here."},
                        &missing))
        << missing;
}

// An object fetched but not placeable (a file stands where its folder
// must be; a folder stands where the file must be) is dropped: not
// recorded, a line naming it, its place and the reason, counted as failed.
TEST(CrawlDepth, UnplaceableObjectsAreNotRecorded) {
    CrawlFolder folder(Files{{"/index.html",
                              "<a href=x.html> <a href=x.html/y.html> "
                              "<a href=d.html/z.html> <a href=d.html>\n"},
                             {"/x.html", "x\n"},
                             {"/d.html", "d\n"}});
    testsupport::HttpResponse y;
    y.body = "y\n";
    folder.Server().Route("/x.html/y.html", y);
    testsupport::HttpResponse z;
    z.body = "z\n";
    folder.Server().Route("/d.html/z.html", z);
    folder.Site().RecDepth = 1;
    folder.Prepare();
    const auto result = folder.RunUnattended();
    EXPECT_EQ(result.exitCode, 8) << result.err;

    EXPECT_EQ(folder.MirrorFiles(),
              (std::vector<std::string>{"d.html/z.html", "index.html", "x.html"}));
    ExpectAlignedWithMirror(folder);
    ASSERT_EQ(folder.IndexRecords().size(), 3u);
    EXPECT_EQ(folder.IndexRecords()[1].path, "/x.html");
    EXPECT_EQ(folder.IndexRecords()[2].path, "/d.html/z.html");
    const std::string mirror = folder.Mirror();
    std::string missing;
    EXPECT_TRUE(
        InOrder(folder.LogMessages(),
                {"could not place /x.html/y.html at " + mirror + "/x.html/y.html (Not a directory)",
                 "could not place /d.html at " + mirror + "/d.html (Is a directory)",
                 Closing(5, 0, 2)[0], Closing(5, 0, 2)[1], Closing(5, 0, 2)[3]},
                &missing))
        << missing;

    // The next run asks again for what it could not place, and skips the rest.
    const auto second = folder.RunUnattended();
    EXPECT_EQ(second.exitCode, 8);
    ExpectAlignedWithMirror(folder);
    EXPECT_EQ(folder.IndexRecords().size(), 3u);
}

// A LocalPath that cannot be made or used: one line naming the folder and
// the reason, then the orderly end with a non-zero exit code.
TEST(CrawlDepth, UnusableLocalPathEndsInOrder) {
    struct Unusable {
        std::string name;
        std::string localPath;
        bool readOnly = false;
    };
    const Unusable cases[] = {
        {"below a regular file", "blocker/mirror"},
        {"a regular file itself", "blocker"},
        {"in a folder without write access", "locked/mirror", true},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly && geteuid() == 0) continue;  // access checks do not bind root
        CrawlFolder folder(Files{{"/index.html", "<img src=p.gif>\n"}});
        folder.Site().LocalPath = c.localPath;
        folder.Prepare();
        testsupport::WriteFile(folder.Path() + "/blocker", "a file\n");
        const std::string locked = folder.Path() + "/locked";
        std::filesystem::create_directory(locked);
        if (c.readOnly)
            std::filesystem::permissions(
                locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const auto result = folder.RunUnattended();
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.exitCode, 8);
        const std::string reason = c.readOnly ? "Permission denied" : "Not a directory";
        const std::string line =
            "cannot use LocalPath " + folder.Path() + "/" + c.localPath + ": " + reason;
        EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
        std::vector<std::string> log = {line};
        for (const std::string& closing : Closing(0, 0, 0)) log.push_back(closing);
        std::string missing;
        EXPECT_TRUE(InOrder(folder.LogMessages(), log, &missing)) << missing;
        EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1"));
        EXPECT_TRUE(folder.Server().Requests().empty());
        EXPECT_EQ(testsupport::ReadFile(folder.Path() + "/blocker"), "a file\n");
    }
}

// While one long fetch runs, the index writer saves what was placed before
// it; its line never comes after the closing lines.
TEST(CrawlDepth, IndexGrowsDuringALongFetch) {
    CrawlFolder folder(Files{{"/index.html", "<img src=p.gif> <a href=slow.html>\n"},
                             {"/p.gif", PictureBytes("p")}});
    testsupport::HttpResponse slow;
    slow.body = "slow\n";
    slow.delayMs = 8000;
    folder.Server().Route("/slow.html", slow);
    folder.Site().RecDepth = 1;
    folder.Prepare(kShortSavePeriod);
    auto s = folder.Start({kNick, "-u"});
    for (int waited = 0; waited < kWait && !Asked(folder, "/slow.html"); waited += 20)
        s->Settle(20);
    ASSERT_TRUE(Asked(folder, "/slow.html")) << s->Dump();
    const auto asked = std::chrono::steady_clock::now();
    bool saved = false;
    while (!saved && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5)) {
        saved = folder.IndexRecords().size() == 2;
        if (!saved) s->Settle(50);
    }
    EXPECT_TRUE(saved) << "the index was not saved while the fetch ran";
    EXPECT_TRUE(s->Running()) << "the fetch was over before the index was saved";
    EXPECT_EQ(s->WaitExit(30000), 0) << s->Dump();
    EXPECT_EQ(folder.IndexRecords().size(), 3u);

    const auto log = folder.LogMessages();
    const auto closing = std::find(log.begin(), log.end(), "terminating program...");
    ASSERT_NE(closing, log.end());
    EXPECT_NE(std::find(log.begin(), closing, kWriterLine), closing);
    EXPECT_EQ(std::find(closing, log.end(), kWriterLine), log.end());
}

// 0 when nothing failed, 8 when something could not be got, the start
// document included; the halt keeps the rule.
TEST(CrawlDepth, ExitCodeTellsWhetherObjectsFailed) {
    struct Run {
        std::string name;
        Files files;
        bool serverDown = false;
        int exitCode;
    };
    const Run runs[] = {
        {"all got",
         {{"/index.html", "<img src=p.gif>\n"}, {"/p.gif", PictureBytes("p")}},
         false,
         0},
        {"one picture missing",
         {{"/index.html", "<img src=p.gif> <img src=q.gif>\n"}, {"/p.gif", PictureBytes("p")}},
         false,
         8},
        {"server down", {{"/index.html", "<img src=p.gif>\n"}}, true, 8},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        CrawlFolder folder(r.files);
        if (r.serverDown) folder.Site().server = "127.0.0.1:1";
        folder.Prepare();
        const auto result = folder.RunUnattended();
        EXPECT_EQ(result.exitCode, r.exitCode) << result.err;
        EXPECT_NE(result.out.find("Thank you for using me."), std::string::npos);
    }
}

}  // namespace
}  // namespace crawltest
