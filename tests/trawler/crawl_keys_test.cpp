// The crawl's keys and screen fields, through a pseudo-terminal: the halt
// and quit questions, the limit question's caption, the progress and
// counter lines, and the index writer's field and log line.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/clock.h"
#include "tests/trawler/crawl_fixture.h"
#include "tests/trawler/startup_fixture.h"

namespace crawltest {
namespace {

using testsupport::PtySession;

constexpr char kHaltQuestion[] = "you can (h)alt the program or go on.";
constexpr char kQuitQuestion[] = "you can (h)alt the program, (q)uit this document or go on.";
constexpr char kPicQuestion[] = "(G)et only 2 pics, get (a)ll pics or (q)uit this loop?";

// The closing log lines of a run, shared with the start-up tests.
std::vector<std::string> Closing(int got, int skipped, int failed) {
    return trawlertest::ClosingMessages(got, skipped, failed);
}

// A start document with three pictures (four entries with the empty
// background one) and one link, under a picture limit of two.
Files PictureSite() {
    return {{"/index.html", "<img src=p1.gif><img src=p2.gif><img src=p3.gif><a href=l1.html>\n"},
            {"/l1.html", "one\n"},
            {"/p1.gif", PictureBytes("p1")},
            {"/p2.gif", PictureBytes("p2")},
            {"/p3.gif", PictureBytes("p3")}};
}

void Limits(common::SiteConfig& site) {
    site.RecDepth = 1;
    site.MaxNrPics = 2;
}

void Answer(PtySession& s, const std::string& text, const std::string& keys) {
    ASSERT_TRUE(s.WaitForText(text, kWait)) << "waiting for " << text << "\n" << s.Dump();
    s.SendKeys(keys);
}

TEST(CrawlKeys, QThenHBeforeTheStartDocumentHalts) {
    CrawlFolder folder(PictureSite());
    Limits(folder.Site());
    folder.Prepare();
    auto s = folder.Start({kNick});
    Answer(*s, "Do you like that (y/n)?", "q");  // leaves "q" for the halt check
    ASSERT_TRUE(s->WaitForText(kHaltQuestion, kWait)) << s->Dump();
    EXPECT_EQ(s->TextAt(2, 23, 36), kHaltQuestion);
    EXPECT_EQ(s->Cell(2, 23).fg, 12);
    s->SendKeys("h");
    EXPECT_EQ(s->WaitExit(kWait), 0);
    EXPECT_TRUE(folder.Server().Requests().empty());
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1"));
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(), Closing(0, 0, 0), &missing)) << missing;
}

TEST(CrawlKeys, QThenQQuitsOnlyTheDocumentsPictures) {
    CrawlFolder folder(PictureSite());
    Limits(folder.Site());
    folder.Prepare();
    auto s = folder.Start({kNick});
    Answer(*s, "Do you like that (y/n)?", "y");
    Answer(*s, kPicQuestion, "aq");  // the "q" waits for the quit check
    Answer(*s, kQuitQuestion, "q");
    EXPECT_EQ(s->WaitExit(60000), 0) << s->Dump();

    EXPECT_EQ(folder.Server().Requests(),
              (std::vector<std::string>{"/index.html", "/p1.gif", "/l1.html"}));
    EXPECT_EQ(folder.MirrorFiles(), (std::vector<std::string>{"index.html", "l1.html", "p1.gif"}));
    EXPECT_EQ(testsupport::ReadFile(folder.Mirror() + "/p1.gif"), folder.Served().at("/p1.gif"));
    ASSERT_EQ(folder.IndexRecords().size(), 3u);
    EXPECT_EQ(folder.IndexRecords()[1].path, "/p1.gif");
    EXPECT_EQ(folder.IndexRecords()[2].path, "/l1.html");
}

// Halted between the fetch of a picture and its placing: what waited for
// its place is dropped and nothing of it is recorded, so the pair stays
// aligned with the mirror and a later run fetches it again.
TEST(CrawlKeys, QThenHInThePictureLoopHaltsBeforeAnythingIsPlaced) {
    CrawlFolder folder(PictureSite());
    Limits(folder.Site());
    folder.Prepare();
    auto s = folder.Start({kNick});
    Answer(*s, "Do you like that (y/n)?", "y");
    Answer(*s, kPicQuestion, "aq");
    Answer(*s, kQuitQuestion, "H");
    EXPECT_EQ(s->WaitExit(kWait), 0) << s->Dump();

    EXPECT_EQ(folder.Server().Requests(), (std::vector<std::string>{"/index.html", "/p1.gif"}));
    EXPECT_EQ(folder.MirrorFiles(), std::vector<std::string>{});
    EXPECT_EQ(folder.DataRecords().size(), 1u);
    EXPECT_EQ(folder.IndexRecords().size(), 1u);
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(), Closing(2, 0, 0), &missing)) << missing;
}

TEST(CrawlKeys, QuestionCaptionProgressCountersAndTheIndexWriter) {
    CrawlFolder folder({
        {"/index.html", "<body background=s.gif><img src=s.gif><a href=l1.html><a href=l2.html>\n"},
        {"/l1.html", "<img src=p1.gif><img src=p2.gif><img src=p3.gif>\n"},
        {"/l2.html", "two\n"},
        {"/s.gif", PictureBytes("s")},
        {"/p1.gif", PictureBytes("p1")},
        {"/p2.gif", PictureBytes("p2")},
        {"/p3.gif", PictureBytes("p3")},
    });
    Limits(folder.Site());
    folder.Prepare(kShortSavePeriod);
    auto s = folder.Start({kNick});
    Answer(*s, "Do you like that (y/n)?", "y");
    ASSERT_TRUE(s->WaitForText(kPicQuestion, kWait)) << s->Dump();

    // The question stands in the StatusPanel's last rows, its caption in
    // the separator line; the ProgressPanel holds the first link's share
    // and the counters.
    EXPECT_EQ(s->TextAt(11, 20, 8), "QUESTION");
    EXPECT_EQ(s->Cell(11, 20).fg, 12);
    EXPECT_EQ(s->TextAt(2, 22, 53), "I shall get 4 pics, but you allowed me to get just 2.");
    EXPECT_EQ(s->TextAt(2, 23, 54), kPicQuestion);
    EXPECT_EQ(s->Cell(2, 23).fg, 14);
    EXPECT_EQ(s->TextAt(69, 21, 10), "Total: 50%");
    EXPECT_EQ(s->TextAt(69, 23, 8), "Obj. : 3");
    EXPECT_EQ(s->TextAt(69, 24, 8), "Skip : 1");

    // While the question waits, the writer saves what is placed (the start
    // document's picture), not what is only fetched (l1.html).
    bool logged = false;
    for (int waited = 0; waited < 20000 && !logged; waited += 100) {
        auto log = folder.LogMessages();
        logged = std::find(log.begin(), log.end(),
                           "Thread: writing NDX back to disk for your security.") != log.end();
        if (!logged) s->Settle(100);
    }
    ASSERT_TRUE(logged);
    ASSERT_TRUE(s->WaitForTextAt(74, 11, "SAVE ", kWait)) << s->Dump();
    EXPECT_EQ(s->Cell(74, 11).fg, 10);
    auto index = folder.IndexRecords();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[1].path, "/s.gif");

    s->SendKeys("g");
    EXPECT_EQ(s->WaitExit(60000), 0) << s->Dump();
    std::string eraser;
    for (int i = 0; i < 20; ++i) eraser += "\u2500";
    EXPECT_EQ(s->TextAt(11, 19, 20),
              eraser);  // caption erased (the end scrolled the screen by one)
    EXPECT_EQ(folder.IndexRecords().size(), 6u);
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(), Closing(6, 1, 0), &missing)) << missing;
}

}  // namespace
}  // namespace crawltest

namespace crawltest {
namespace {

// A signal while the fetcher runs: the child is stopped and the run ends
// through its orderly end, which needs the screen the fetch was holding.
TEST(CrawlKeys, SignalDuringAFetchEndsTheRunInOrder) {
    CrawlFolder folder(Files{{"/index.html", "<img src=fast.gif><img src=slow.gif>\n"},
                             {"/fast.gif", PictureBytes("fast")}});
    testsupport::HttpResponse slow;
    slow.body = PictureBytes("slow");
    slow.delayMs = 60000;
    folder.Server().Route("/slow.gif", slow);
    folder.Prepare();
    auto s = folder.Start({kNick, "-u"});
    ASSERT_TRUE(s->WaitForText("#pic2.tmp", kWait)) << s->Dump();  // the fetch of slow.gif
    auto asked = [&] {
        auto r = folder.Server().Requests();
        return !r.empty() && r.back() == "/slow.gif";
    };
    for (int waited = 0; waited < kWait && !asked(); waited += 50) s->Settle(50);
    ASSERT_TRUE(asked());
    s->Signal(SIGTERM);
    EXPECT_EQ(s->WaitExit(kWait), 128 + SIGTERM) << s->Dump();
    EXPECT_FALSE(testsupport::Exists(folder.Path() + "/rbusy.1"));
    std::string missing;
    EXPECT_TRUE(InOrder(folder.LogMessages(),
                        {"terminating program...", "version: 0.75 early Beta end."}, &missing))
        << missing;
    // fast.gif is fetched, but the document was never placed, so its
    // picture never was either: nothing is recorded, nothing waits in the
    // mirror.
    EXPECT_EQ(folder.IndexRecords().size(), 1u);
    EXPECT_EQ(folder.DataRecords().size(), 1u);
    EXPECT_EQ(folder.MirrorFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace crawltest
