// Crash safety: the robot killed with SIGKILL at chosen moments of a
// crawl, the pair mended by curator's repairs, and a following run that
// completes the mirror. The moment of each kill is drawn from a seeded
// generator: a request number of the crawl (the kill falls while that
// object is fetched) or a save of the index writer, plus a few
// milliseconds, which lets kills land in the scanning, the recording and
// the placing as well.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

constexpr int kDefaultTrials = 10;

std::string Picture(const std::string& path, size_t size) {
    std::string bytes = crawltest::PictureBytes(path);
    while (bytes.size() < size)
        bytes += static_cast<char>((bytes.size() * 31 + path.size()) & 0xff);
    return bytes;
}

// Thirteen documents in three levels, pictures in folders of their own,
// one picture shared by every document and one link back to the start.
Files KillSite(std::vector<std::string>* reachable) {
    Files f;
    std::string index = "<html><body><img src=\"img/logo.gif\"><body background=\"img/bg.jpg\">\n";
    f["/img/logo.gif"] = Picture("/img/logo.gif", 20000);
    f["/img/bg.jpg"] = Picture("/img/bg.jpg", 60000);
    for (int k = 1; k <= 4; ++k) {
        const std::string sec = "/sec" + std::to_string(k);
        const std::string doc = sec + "/d" + std::to_string(k) + ".html";
        index += "<a href=\"" + doc.substr(1) + "\">section " + std::to_string(k) + "</a>\n";
        std::string body = "<html><img src=\"/img/logo.gif\">\n";
        for (int p = 1; p <= 6; ++p) {
            const std::string pic = sec + "/pics/p" + std::to_string(p) + ".gif";
            f[pic] = Picture(pic, 8000 + 9000 * p);
            body += "<img src=\"pics/p" + std::to_string(p) + ".gif\">\n";
        }
        for (int j = 1; j <= 2; ++j) {
            const std::string sub = sec + "/sub/e" + std::to_string(j) + ".html";
            body += "<a href=\"sub/e" + std::to_string(j) + ".html\">more</a>\n";
            std::string leaf = "<html><a href=\"/index.html\">home</a>\n";
            for (int p = 1; p <= 2; ++p) {
                const std::string pic =
                    sec + "/sub/q" + std::to_string(j) + std::to_string(p) + ".jpg";
                f[pic] = Picture(pic, 5000 * p * j);
                leaf += "<img src=\"q" + std::to_string(j) + std::to_string(p) + ".jpg\">\n";
            }
            f[sub] = leaf + "</html>\n";
        }
        f[doc] = body + "</html>\n";
    }
    f["/index.html"] = index + "</body></html>\n";
    reachable->clear();
    for (const auto& [path, bytes] : f) reachable->push_back(path);
    return f;
}

// One picture per section answers late, so that the crawl outlasts the
// index writer's period: kills then also find entries on disk, and fall
// while a document waits for its pictures, with its own entry recorded
// but not placed.
void SlowPictures(CrawlFolder& folder) {
    for (int k = 1; k <= 4; ++k) {
        const std::string pic = "/sec" + std::to_string(k) + "/pics/p2.gif";
        testsupport::HttpResponse slow;
        slow.body = folder.Served().at(pic);
        slow.headers["Content-Type"] = "image/gif";
        slow.delayMs = 1500;
        folder.Server().Route(pic, slow);
    }
}

struct Trial {
    int seed;
    int connections;
    size_t killAt;  // request number, or (with afterSave) the writer's save number
    int jitterMs;
    bool afterSave;  // the kill follows a save of the index writer
};

int Saves(CrawlFolder& folder) {
    const std::string log = testsupport::ReadFile(folder.Path() + "/Trawler1.log");
    int n = 0;
    for (size_t at = 0; (at = log.find("Thread: writing NDX back", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// What one trial found wrong; empty when the kill was survived.
std::vector<std::string> RunTrial(const Trial& t, int totalRequests, std::string* notes) {
    std::vector<std::string> reachable;
    CrawlFolder folder(KillSite(&reachable));
    SlowPictures(folder);
    folder.Site().RecDepth = 2;
    const std::string connections = "CONNECTIONS " + std::to_string(t.connections) + "\r\n";
    folder.Prepare(connections + (t.afterSave ? crawltest::kShortSavePeriod : ""));
    std::vector<std::string> faults;
    auto add = [&](const std::string& stage, const std::vector<std::string>& found) {
        for (const auto& f : found) faults.push_back(stage + ": " + f);
    };

    // The run, killed.
    {
        auto session = folder.Start({crawltest::kNick, "-u"});
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto reached = [&] {
            return t.afterSave ? Saves(folder) >= static_cast<int>(t.killAt)
                               : folder.Server().Requests().size() >= t.killAt;
        };
        while (!reached() && session->Running() && std::chrono::steady_clock::now() < until)
            session->Settle(5);  // the screen is read, so the robot never waits on its terminal
        if (t.jitterMs > 0) session->Settle(t.jitterMs);
        bool killed = session->Running();
        session->Signal(SIGKILL);
        int code = session->WaitExit(20000);
        if (!WaitGroupGone(session->Pid(), 20000))
            faults.push_back("the fetcher outlived the robot");
        *notes +=
            std::string(t.afterSave ? "kill after save " + std::to_string(t.killAt) + ", " : "") +
            "kill after request " + std::to_string(folder.Server().Requests().size()) + "/" +
            std::to_string(totalRequests) + (killed ? "" : " (run had ended)") + ", exit " +
            std::to_string(code);
    }

    const std::string dat = folder.Path() + "/" + folder.Site().server + ".dat";
    const std::string ndx = folder.Path() + "/" + folder.Site().server + ".ndx";
    *notes += ", " + std::to_string(folder.DataRecords().size() - 1) + " data records, " +
              std::to_string(folder.IndexRecords().size() - 1) + " index entries";
    // Straight after the kill: valid pointers (ownerless records allowed),
    // no index entry without its object, nothing half-written.
    add("after kill", PairFaults(testsupport::ReadFile(dat), testsupport::ReadFile(ndx), false));
    add("after kill", IndexedButMissing(folder));
    add("after kill", MirrorFaults(folder, reachable, false, true));
    add("after kill", RobotFolderFaults(folder));

    // The repairs leave a pair without ownerless records.
    int code = -1;
    std::string transcript = RunRepairs(folder, &code);
    if (code != 0)
        faults.push_back("repairs ended with " + std::to_string(code) + ":\n" + transcript);
    add("after repairs", PairFaults(testsupport::ReadFile(dat), testsupport::ReadFile(ndx), true));
    add("after repairs", IndexedButMissing(folder));

    // A following run, the database off for documents, completes the mirror.
    folder.Site().UseDBaseHTML = false;
    folder.Prepare(connections);
    testsupport::RunResult r = folder.RunUnattended();
    if (r.exitCode != 0)
        faults.push_back("following run ended with " + std::to_string(r.exitCode) + "\n" + r.err);
    add("after the next run",
        PairFaults(testsupport::ReadFile(dat), testsupport::ReadFile(ndx), true));
    add("after the next run", IndexedButMissing(folder));
    add("after the next run", MirrorFaults(folder, reachable, true, false));
    add("after the next run", RobotFolderFaults(folder));
    return faults;
}

// Every object of the site is asked for once by a whole crawl; the kills
// are spread over these requests.
int TotalRequests() {
    std::vector<std::string> reachable;
    return static_cast<int>(KillSite(&reachable).size());
}

// The runs with one connection and with fetches running ahead.
const int kConnections[] = {1, 8};

// The baseline: without a kill, the crawl mirrors the whole site and
// leaves a pair with nothing to mend.
class KilledRunBaseline : public ::testing::TestWithParam<int> {};

TEST_P(KilledRunBaseline, WholeCrawlNeedsNoRepair) {
    std::vector<std::string> reachable;
    CrawlFolder folder(KillSite(&reachable));
    SlowPictures(folder);
    folder.Site().RecDepth = 2;
    folder.Prepare("CONNECTIONS " + std::to_string(GetParam()) + "\r\n");
    testsupport::RunResult r = folder.RunUnattended();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(static_cast<int>(folder.Server().Requests().size()), TotalRequests());
    EXPECT_EQ(Join(MirrorFaults(folder, reachable, true, false)), "");
    const std::string dat =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat");
    const std::string ndx =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".ndx");
    EXPECT_EQ(Join(PairFaults(dat, ndx, true)), "");
    EXPECT_TRUE(Aligned(dat, ndx));
    EXPECT_EQ(folder.IndexRecords().size(),
              reachable.size());  // the header, not the start document
}

INSTANTIATE_TEST_SUITE_P(Connections, KilledRunBaseline, ::testing::ValuesIn(kConnections));

// One test per seed and number of connections, so that each trial has its
// own time limit and the long runs can ask for more of them
// (RELIABILITY_TRIALS).
class KilledRun : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(KilledRun, IsMendedAndCompleted) {
    const int total = TotalRequests();
    ASSERT_GT(total, 20);
    const auto [seed, connections] = GetParam();
    std::mt19937 rng(static_cast<unsigned>(seed));
    // Odd seeds kill at a request of the crawl; even seeds right after
    // the index writer's first save, the moment at which an entry saved
    // before its object is placed would show.
    Trial t{seed, connections, 1 + rng() % static_cast<unsigned>(total),
            static_cast<int>(rng() % 40), seed % 2 == 0};
    if (t.afterSave) t.killAt = 1;
    std::string notes;
    std::vector<std::string> faults = RunTrial(t, total, &notes);
    std::printf("[ trial    ] seed %d, %d connections: %s: %s\n", seed, connections, notes.c_str(),
                faults.empty() ? "survived" : "FAILED");
    EXPECT_TRUE(faults.empty()) << "seed " << seed << ": " << notes << "\n" << Join(faults);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledRun,
                         ::testing::Combine(::testing::Range(1, Trials(kDefaultTrials) + 1),
                                            ::testing::ValuesIn(kConnections)));

// Update runs killed while changed objects replace their copies: every
// mirror file is its old copy or its new one, whole; the pair keeps one
// record per object, valid and aligned; a following update run brings
// every new copy.
class KilledUpdate : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(KilledUpdate, LeavesOldOrNewCopiesAndOneRecordPerObject) {
    const auto [seed, connections] = GetParam();
    std::vector<std::string> reachable;
    CrawlFolder folder(KillSite(&reachable));
    folder.Server().SetValidation(testsupport::Validation{true, true, true});
    folder.Site().RecDepth = 2;
    folder.Prepare("CONNECTIONS " + std::to_string(connections) + "\r\nUPDATE on\r\n");
    ASSERT_EQ(folder.RunUnattended().exitCode, 0);
    const std::string dat = folder.Path() + "/" + folder.Site().server + ".dat";
    const std::string ndx = folder.Path() + "/" + folder.Site().server + ".ndx";
    const size_t records = folder.DataRecords().size();

    // Every object changes (its size and so its entity tag with it); one
    // picture per section comes slowly, so kills fall between the fetch
    // and the placing too.
    const Files old = folder.Served();
    for (const auto& [path, bytes] : old)
        folder.Serve(path, bytes + (path.ends_with(".html") ? "<!-- v2 -->\n" : "v2"));
    for (int k = 1; k <= 4; ++k) {
        const std::string pic = "/sec" + std::to_string(k) + "/pics/p2.gif";
        folder.Server().Route(pic,
                              testsupport::HttpResponse{200, folder.Served().at(pic), {}, 300});
    }
    std::mt19937 rng(static_cast<unsigned>(seed));
    const size_t before = folder.Server().Requests().size();
    const size_t killAt = before + 1 + rng() % old.size();
    std::vector<std::string> faults;
    {
        auto session = folder.Start({crawltest::kNick, "-u"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (folder.Server().Requests().size() < killAt && session->Running() &&
               std::chrono::steady_clock::now() < until)
            session->Settle(5);
        session->Settle(static_cast<int>(rng() % 40));
        session->Signal(SIGKILL);
        session->WaitExit(20000);
        if (!WaitGroupGone(session->Pid(), 20000))
            faults.push_back("the fetcher outlived the robot");
    }
    for (const std::string& path : reachable) {
        const std::string file = folder.Mirror() + path;
        const std::string bytes = testsupport::ReadFile(file);
        if (!testsupport::Exists(file) ||
            (bytes != old.at(path) && bytes != folder.Served().at(path)))
            faults.push_back("after kill: " + path + " is neither the old nor the new copy");
    }
    // The records carry the server's dates now.
    auto add = [&faults](const std::string& stage, const std::vector<std::string>& found) {
        for (const auto& f : found)
            if (!f.ends_with(" has a foreign date")) faults.push_back(stage + ": " + f);
    };
    add("after kill", PairFaults(testsupport::ReadFile(dat), testsupport::ReadFile(ndx), true));
    if (folder.DataRecords().size() != records ||
        !Aligned(testsupport::ReadFile(dat), testsupport::ReadFile(ndx)))
        faults.push_back("after kill: the pair grew or lost its alignment");
    int code = -1;
    const std::string transcript = RunRepairs(folder, &code);
    if (code != 0)
        faults.push_back("repairs ended with " + std::to_string(code) + ":\n" + transcript);

    const testsupport::RunResult r = folder.RunUnattended();
    if (r.exitCode != 0)
        faults.push_back("following run ended with " + std::to_string(r.exitCode) + "\n" + r.err);
    add("after the next run", MirrorFaults(folder, reachable, true, false));
    add("after the next run",
        PairFaults(testsupport::ReadFile(dat), testsupport::ReadFile(ndx), true));
    if (folder.DataRecords().size() != records)
        faults.push_back("after the next run: " + std::to_string(folder.DataRecords().size()) +
                         " data records instead of " + std::to_string(records));
    // The validators file is the one thing beside the pair an update run
    // writes.
    for (const std::string& fault : RobotFolderFaults(folder))
        if (!fault.ends_with(folder.Site().server + ".etag")) faults.push_back(fault);
    EXPECT_TRUE(faults.empty()) << "seed " << seed << ", kill at request " << killAt << "\n"
                                << Join(faults);
}

// One kill with each number of connections: each trial is three runs.
INSTANTIATE_TEST_SUITE_P(Seeds, KilledUpdate,
                         ::testing::Values(std::make_tuple(1, 1), std::make_tuple(2, 4)));

}  // namespace
}  // namespace reliability
