// A web site that attacks the robot: climbing and absolute references in
// every spelling, a huge document without ">", a tag of megabytes, a
// hundred thousand references, control characters and invalid UTF-8,
// long and deep paths, and a server that redirects in a loop, fails, or
// closes in the middle of a body. The run ends in order, the mirror holds
// only what was fetched whole, nothing lands outside LocalPath, and every
// failure is on the screen and in the log. Peak memory is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/reliability/reliability_fixture.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

std::string Deep(int levels) {
    std::string p;
    for (int i = 0; i < levels; ++i) p += "/l" + std::to_string(i);
    return p;
}

Files HostileSite() {
    Files f;
    // 300 characters in folders of 99, and one name of 300 (served by a
    // route: no file system holds it).
    const std::string longName = "/" + std::string(99, 'n') + "/" + std::string(99, 'o') + "/" +
                                 std::string(90, 'p') + "/long.html";
    const std::string deep = Deep(50) + "/deep.gif";
    std::string index = "<html>\n";
    // Climbing and absolute references, every spelling.
    for (const char* ref :
         {"../../../../../../tmp/escape.html", "..\\..\\..\\escape.html",
          "%2e%2e/%2e%2e/escape.gif", "%2E%2e%5c%2e%2e%5cescape.gif", "/../../../escape.gif",
          "./../escape.html", "....//escape.html", "http://evil.example/x.html",
          "https://evil.example/x.gif", "//evil.example/x.gif", "file:///etc/passwd.html",
          "C:\\Windows\\escape.html", "\\\\server\\share\\escape.gif", "/\\escape.html",
          "sub/../../escape.html"}) {
        index += "<a href=\"" + std::string(ref) + "\">x</a><img src=\"" + ref + "\">\n";
    }
    // Control characters and invalid UTF-8 in references.
    index += std::string(
        "<a href=\"ctl\x01\x1b[2J\x07.html\">c</a><img src=\"bad\xff\xfe\xc0\xaf.gif\">\n");
    index +=
        "<a href=\"" + longName.substr(1) + "\">long</a><img src=\"" + deep.substr(1) + "\">\n";
    index += "<a href=\"" + std::string(295, 'q') + ".html\">one long name</a>\n";
    // Server faults.
    index +=
        "<a href=\"loop.html\">loop</a><img src=\"fail.gif\"><img src=\"cut.gif\"><a "
        "href=\"gone.html\">404</a>\n";
    // The big ones.
    index +=
        "<a href=\"huge.html\">huge</a><a href=\"bigtag.html\">tag</a><a "
        "href=\"many.html\">many</a>\n";
    index += "<img src=\"ok.gif\">\n</html>\n";
    f["/index.html"] = index;
    f["/ok.gif"] = crawltest::PictureBytes("ok");
    f[longName] = "<html>long name</html>\n";
    f[deep] = crawltest::PictureBytes("deep");
    f["/huge.html"] = "<a href=\"never.html\"" + std::string(50u << 20, 'h');  // 50 MB, no ">"
    f["/bigtag.html"] =
        "<a href=\"x.html\" " + std::string(10u << 20, 'a') + "><img src=\"after.gif\">\n";
    f["/after.gif"] = crawltest::PictureBytes("after");
    std::string many = "<html>\n";
    for (int i = 0; i < 100000; ++i) many += "<img src=\"m/p" + std::to_string(i) + ".gif\">";
    f["/many.html"] = many + "\n</html>\n";
    for (int i = 0; i < 100; ++i)
        f["/m/p" + std::to_string(i) + ".gif"] = crawltest::PictureBytes("m" + std::to_string(i));
    return f;
}

TEST(HostileSite, RunEndsInOrderAndWritesOnlyInsideLocalPath) {
    Files files = HostileSite();
    CrawlFolder folder(files);
    testsupport::HttpResponse loop;
    loop.status = 302;
    loop.headers["Location"] = "/loop.html";
    folder.Server().Route("/loop.html", loop);
    testsupport::HttpResponse fail;
    fail.status = 500;
    fail.body = "broken";
    folder.Server().Route("/fail.gif", fail);
    testsupport::HttpResponse cut;
    cut.body = "GIF89a only the start";
    cut.headers["Content-Length"] = "100000";  // then the connection closes
    folder.Server().Route("/cut.gif", cut);
    testsupport::HttpResponse longName;
    longName.body = "<html>a name of 300</html>\n";
    folder.Server().Route("/" + std::string(295, 'q') + ".html", longName);
    folder.Site().RecDepth = 1;
    folder.Site().MaxNrLinks = 100;
    folder.Site().MaxNrPics = 100;  // the unattended answer "g" takes the first hundred
    folder.Prepare();
    const std::string parent = fs::path(folder.Path()).parent_path().string();
    std::set<std::string> parentBefore;
    for (const auto& e : fs::directory_iterator(parent))
        parentBefore.insert(e.path().filename().string());

    // The run under time(1), whose report is the peak resident size of the
    // robot and of the fetchers it waited for, not of this test.
    testsupport::RunOptions options;
    options.cwd = folder.Path();
    options.timeoutMs = 280000;
    testsupport::RunResult r;
    if (fs::exists("/usr/bin/time")) {
        testsupport::TempDir measure;
        r = testsupport::RunProgram("/usr/bin/time",
                                    {"-q", "-f", "%M", "-o", measure / "peak.txt",
                                     testsupport::ProgramPath("trawler"), crawltest::kNick, "-u"},
                                    options);
        std::string peak = testsupport::ReadFile(measure / "peak.txt");
        while (!peak.empty() && peak.back() == '\n') peak.pop_back();
        std::printf("[ figures  ] peak memory of the run: %s kB\n", peak.c_str());
    } else {
        r = folder.RunUnattended();
    }
    // The failing, looping and cut objects could not be got: exit code 8.
    ASSERT_EQ(r.exitCode, 8) << r.err
                             << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);

    // Only whole objects of the site, each at its own place.
    EXPECT_EQ(Join(MirrorFaults(folder, {}, false, false)), "");
    for (const char* expected : {"index.html", "ok.gif", "huge.html", "bigtag.html", "many.html",
                                 "m/p0.gif", "m/p99.gif", "after.gif"})
        EXPECT_TRUE(testsupport::Exists(folder.Mirror() + "/" + expected)) << expected;
    EXPECT_TRUE(testsupport::Exists(folder.Mirror() + Deep(50) + "/deep.gif"));
    EXPECT_FALSE(testsupport::Exists(folder.Mirror() + "/cut.gif"));
    EXPECT_FALSE(testsupport::Exists(folder.Mirror() + "/fail.gif"));
    EXPECT_FALSE(testsupport::Exists(folder.Mirror() + "/m/p100.gif"));
    // Nothing beside LocalPath, nothing beside the robot's folder.
    EXPECT_EQ(Join(RobotFolderFaults(folder)), "");
    std::vector<std::string> appeared;
    for (const auto& e : fs::directory_iterator(parent)) {
        const std::string name = e.path().filename().string();
        if (!parentBefore.count(name) && name.find("escape") != std::string::npos)
            appeared.push_back(name);
    }
    EXPECT_EQ(Join(appeared), "");
    for (const auto& e : fs::recursive_directory_iterator(folder.Mirror()))
        EXPECT_EQ(e.path().filename().string().find("escape"), std::string::npos) << e.path();
    // Every failure on the screen and in the log.
    const std::vector<std::string> log = folder.LogMessages();
    for (const char* path : {"/loop.html", "/fail.gif", "/cut.gif", "/gone.html"}) {
        bool logged = false;
        for (const auto& line : log)
            logged = logged || line.rfind(std::string("could not get ") + path + " ", 0) == 0;
        EXPECT_TRUE(logged) << path;
        EXPECT_NE(r.out.find(std::string("could not get ") + path + " "), std::string::npos)
            << path;
    }
    // No control character of a reference reaches the terminal.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    const std::string dat =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".dat");
    const std::string ndx =
        testsupport::ReadFile(folder.Path() + "/" + folder.Site().server + ".ndx");
    EXPECT_EQ(Join(PairFaults(dat, ndx, true)), "");
    EXPECT_EQ(Join(IndexedButMissing(folder)), "");
}

}  // namespace
}  // namespace reliability
