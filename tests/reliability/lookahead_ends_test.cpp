// Runs with several fetches in flight ended by the halt question and by
// the ending signals: the fetchers are stopped and waited for, what they
// brought is thrown away, and the pair stays aligned with the mirror.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/reliability/reliability_fixture.h"
#include "tests/support/run.h"

namespace reliability {
namespace {

constexpr int kWait = 20000;

// Eight pages of three pictures, every object but the start page slow to
// answer, so that an end always finds fetches running ahead.
Files SlowSite(std::vector<std::string>* reachable) {
    Files f;
    std::string index = "<html>\n";
    for (int d = 1; d <= 8; ++d) {
        const std::string page = "/d" + std::to_string(d) + ".html";
        index += "<a href=" + page.substr(1) + ">\n";
        std::string body = "<html>\n";
        for (int p = 1; p <= 3; ++p) {
            const std::string pic = "/p" + std::to_string(d) + std::to_string(p) + ".gif";
            f[pic] = crawltest::PictureBytes(pic);
            body += "<img src=" + pic.substr(1) + ">\n";
        }
        f[page] = body + "</html>\n";
    }
    f["/index.html"] = index + "</html>\n";
    reachable->clear();
    for (const auto& [path, bytes] : f) reachable->push_back(path);
    return f;
}

// `trawler -u` in a process group of its own and without a terminal, so
// that no hangup at its end stops what it leaves running: its keys come
// through a pipe, its screen goes into a file.
struct PipedRobot {
    pid_t pid = -1;
    int keys = -1;
    std::string screen;

    PipedRobot(const std::string& dir, std::string screenFile) : screen(std::move(screenFile)) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string program = testsupport::ProgramPath("trawler");
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            dup2(fds[0], 0);
            const int out = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            close_range(3, ~0U, 0);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(dir.c_str()) != 0) _exit(127);
            execl(program.c_str(), program.c_str(), crawltest::kNick, "-u", nullptr);
            _exit(127);
        }
        setpgid(pid, pid);  // either side may come first
        close(fds[0]);
        keys = fds[1];
    }
    ~PipedRobot() {
        if (keys >= 0) close(keys);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void Send(const std::string& text) const { (void)!write(keys, text.data(), text.size()); }
    bool WaitForText(const std::string& text, int timeoutMs) const {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (testsupport::ReadFile(screen).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit code (128 + signal when killed), -1 after the time limit.
    int WaitExit(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                const pid_t was = pid;
                pid = -was;  // reaped; the group number stays for the checks
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

struct EndCase {
    const char* name;
    int signal;  // 0: the halt question answered "h"
    int exitCode;
};

class EndWithFetchesInFlight : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndWithFetchesInFlight, StopsThemAndKeepsThePairAligned) {
    const EndCase& c = GetParam();
    std::vector<std::string> reachable;
    CrawlFolder folder(SlowSite(&reachable));
    for (const std::string& path : reachable) {
        if (path == "/index.html") continue;
        testsupport::HttpResponse slow;
        slow.body = folder.Served().at(path);
        slow.delayMs = 700;
        folder.Server().Route(path, slow);
    }
    folder.Site().RecDepth = 1;
    folder.Prepare("CONNECTIONS 4\r\n");
    testsupport::TempDir screenDir;
    PipedRobot robot(folder.Path(), screenDir / "screen.out");
    ASSERT_GT(robot.pid, 0);
    const pid_t group = robot.pid;
    // The start page and its first picture asked for, and more on the way.
    for (int waited = 0; waited < kWait && folder.Server().Requests().size() < 6; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(folder.Server().Requests().size(), 6u) << testsupport::ReadFile(robot.screen);
    if (c.signal != 0) {
        kill(robot.pid, c.signal);
    } else {
        robot.Send("q");
        ASSERT_TRUE(robot.WaitForText("(h)alt the program", kWait));
        robot.Send("h");
    }
    EXPECT_EQ(robot.WaitExit(kWait), c.exitCode);
    // The robot waited for its fetchers: none is left, not even briefly.
    EXPECT_TRUE(WaitGroupGone(group, 0)) << "a fetcher outlived the robot";

    const std::string dat =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat");
    const std::string ndx =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".ndx");
    EXPECT_EQ(Join(PairFaults(dat, ndx, true)), "");
    EXPECT_TRUE(Aligned(dat, ndx));
    EXPECT_EQ(Join(IndexedButMissing(folder)), "");
    EXPECT_EQ(Join(MirrorFaults(folder, reachable, false, false)), "");
    EXPECT_EQ(Join(RobotFolderFaults(folder)), "");
    EXPECT_LT(folder.IndexRecords().size(), reachable.size()) << "the run was not cut short";
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWithFetchesInFlight,
                         ::testing::Values(EndCase{"Halt", 0, 0},
                                           EndCase{"Sigterm", SIGTERM, 128 + SIGTERM},
                                           EndCase{"Sighup", SIGHUP, 128 + SIGHUP}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace reliability
