// The fetcher stopped by a hangup at any moment of its start (as when the
// robot's terminal goes away): it never leaves its temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

TEST(FetcherSignals, AHangupAtAnyMomentLeavesNoTemporaryFile) {
    testsupport::TempDir web, out;
    testsupport::HttpServer server(web.Path());
    testsupport::HttpResponse slow;
    slow.body = "late";
    slow.delayMs = 60000;
    server.Route("/slow.gif", slow);
    const std::string program = testsupport::ProgramPath("pullpage");
    const std::string file = out / "pic.gif";
    const std::string url = "http://" + server.HostPort() + "/slow.gif";
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> text = {program, "-o", file, url};
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // Hangups spread over the fetcher's first milliseconds.
        struct timespec pause {
            0, static_cast<long>(i % 60) * 50 * 1000
        };
        nanosleep(&pause, nullptr);
        kill(pid, SIGHUP);
        int status = 0;
        waitpid(pid, &status, 0);
        for (const auto& e : fs::directory_iterator(out.Path()))
            ASSERT_NE(e.path().filename().string().rfind(".pullpage-", 0), 0u)
                << "left behind after a hangup " << (i % 60) * 50 << " us after the start";
    }
}

}  // namespace
}  // namespace reliability
