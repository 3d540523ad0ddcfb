// The log file: line format, line ends, cutting, appending, and whole lines
// from two threads.
#include "trawler/log.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/trawler/startup_fixture.h"
#include "trawler/writefail.h"

namespace {

using trawlertest::kWait;

// Each round takes the text up to the next CR LF and skips both characters. After the loop start
// lies just behind the last pair, so a file ending mid-line fails the check, while an empty file
// gives no lines and passes. Two pairs in a row give an empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

// The stamp takes 23 characters: 5 for the date, a blank, 8 for the time, a blank, 7 for the name
// and a blank. This is why the tests read the message from substr(23).
const std::regex kStamp(R"(\d\d\.\d\d \d\d:\d\d:\d\d Trawler )");

class Log : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    // Must stand before log, whose constructor takes a reference to it: members are built in this
    // order and destroyed in reverse.
    trawler::FailedWrites failed;
    trawler::RunLog log{failed};
};

TEST_F(Log, AppendsLinesWithStampAndCutsThemAt255) {
    testsupport::WriteFile(dir / "Trawler1.log", "earlier run\r\n");
    log.Open(dir / "Trawler1.log");
    log.Write("version 0.75 early Beta start.");
    // The limit counts the stamp but not the line end: 23 characters of stamp leave room for 232
    // of the 300 letters.
    log.Write(std::string(300, 'x'));
    log.Write("");
    // Every line is in the file before the log is closed.
    const std::vector<std::string> lines = Lines(testsupport::ReadFile(dir / "Trawler1.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier run");
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], kStamp, std::regex_constants::match_continuous))
            << lines[i];
    EXPECT_EQ(lines[1].substr(23), "version 0.75 early Beta start.");
    EXPECT_EQ(lines[2].size(), 255u);
    EXPECT_EQ(lines[2].substr(23), std::string(255 - 23, 'x'));
    EXPECT_EQ(lines[3].size(), 23u);
}

TEST_F(Log, StampIsTheLocalDateAndTime) {
    log.Open(dir / "Trawler1.log");
    auto stamp = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%d.%m %H:%M:%S", &tm);
        return std::string(text);
    };
    // The second may change between taking the stamp and writing the line, so the line may carry
    // the time from before or from after the call.
    const std::string before = stamp();
    log.Write("now");
    const std::string after = stamp();
    const std::string line = Lines(testsupport::ReadFile(dir / "Trawler1.log")).at(0);
    const std::string written = line.substr(0, 14);
    EXPECT_TRUE(written == before || written == after) << written << " " << before;
    EXPECT_EQ(line.substr(14), " Trawler now");
}

TEST_F(Log, LinesOfTwoThreadsStayWhole) {
    log.Open(dir / "Trawler2.log");
    // A line of 23 + 200 characters stays below the 255 limit, so a message of another length or
    // with mixed letters can only come from the threads disturbing each other.
    auto writer = [this](char c) {
        for (int i = 0; i < 500; ++i) log.Write(std::string(200, c));
    };
    std::thread other(writer, 'b');
    writer('a');
    other.join();
    const std::vector<std::string> lines = Lines(testsupport::ReadFile(dir / "Trawler2.log"));
    ASSERT_EQ(lines.size(), 1000u);
    for (const std::string& line : lines) {
        const std::string message = line.substr(23);
        EXPECT_TRUE(message == std::string(200, 'a') || message == std::string(200, 'b')) << line;
    }
}

// An existing log of another letter case is the run's log.
TEST(LogFile, RunAppendsToTheLogWhateverItsLetterCase) {
    trawlertest::RobotFolder folder;
    folder.AddSites({trawlertest::MakeSite("site", "www.example.org")});
    testsupport::WriteFile(folder.Data("TRAWLER1.LOG"), "old line\r\n");
    auto s = folder.Start({"site"});
    ASSERT_TRUE(s->WaitForText("Do you like that (y/n)?", kWait)) << s->Dump();
    s->SendKeys("n");
    ASSERT_EQ(s->WaitExit(kWait), 0);
    // Where letter case counts in file names, a second log beside the old one would show up here.
    EXPECT_FALSE(testsupport::Exists(folder.Data("Trawler1.log")));
    const std::vector<std::string> lines =
        Lines(testsupport::ReadFile(folder.Data("TRAWLER1.LOG")));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "old line");
    EXPECT_EQ(lines[1].substr(23), "version 0.75 early Beta start.");
    EXPECT_EQ(lines[8].size(), 23u) << "the empty last message";
}

}  // namespace

// A line the disk cannot take whole is cut off again, so the log ends with
// a whole line; the failure is noted for the run's end, and the log takes
// nothing more. The small disk is a tmpfs mount, which needs the right to
// mount.
TEST_F(Log, LineThatDoesNotFitIsCutOffAndEndsTheRun) {
    const std::string disk = dir / "disk";
    std::filesystem::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // Unmounts on every way out, also when an ASSERT returns early. As a local it goes before the
    // fixture's members, so the folder is free of the mount when dir is destroyed.
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string file = disk + "/Trawler1.log";
    const std::string earlier = std::string(4000, 'e') + "\r\n";  // most of one page
    testsupport::WriteFile(file, earlier);
    testsupport::WriteFile(disk + "/filler", std::string(4096, 'f'));  // the other page
    log.Open(file);
    // The earlier text is 4002 bytes long, which leaves 94 in its page. This line needs 23 + 200 +
    // 2 = 225, so only a part of it can go in.
    log.Write(std::string(200, 'x'));
    // These 30 bytes would fit in the 94 that are free again, so their absence shows that the log
    // has stopped, not that the disk is full.
    log.Write("after");
    EXPECT_EQ(testsupport::ReadFile(file), earlier);
    ASSERT_TRUE(failed.Any());
    EXPECT_EQ(failed.First().code, 112);
    EXPECT_EQ(failed.First().file, file);
}
