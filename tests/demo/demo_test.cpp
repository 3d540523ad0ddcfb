// The demo script behind `make demo`, run as CI runs it: standard input
// empty, standard output a pipe, the built programs, a data folder of its
// own. It serves the sample site itself, so the checks are the whole road:
// the summary, the mirror byte for byte, the second run's skips, and the
// server gone afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kSiteDir = kSourceDir + "/demo/site";

// The build folder is the one that holds the programs' bin folder.
std::string BuildDir() { return fs::path(TEST_BIN_DIR).parent_path().string(); }

RunResult RunDemo(const std::string& dataDir) {
    RunOptions options;
    options.timeoutMs = 240000;
    return RunProgram("/bin/bash", {kSourceDir + "/demo/run-demo.sh", BuildDir(), dataDir},
                      options);
}

// The sample site as the demo mirrors it: everything but the excluded
// folder.
const std::set<std::string> kMirrored = {
    "index.html",       "img/logo.gif",       "img/paper.gif",    "docs/guide.html",
    "docs/diagram.gif", "docs/faq.html",      "docs/notes.htm",   "gallery/index.html",
    "gallery/red.gif",  "gallery/yellow.gif", "gallery/blue.gif",
};

std::set<std::string> FilesUnder(const std::string& dir) {
    std::set<std::string> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir).string());
    }
    return files;
}

// The port of "http://127.0.0.1:<port>/" in the script's first line.
int ServedPort(const std::string& out) {
    const std::string marker = "http://127.0.0.1:";
    size_t at = out.find(marker);
    if (at == std::string::npos) return 0;
    return std::atoi(out.c_str() + at + marker.size());
}

bool SomethingListensOn(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

void ExpectPlainSummary(const RunResult& run, const std::string& thisRun) {
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "escape sequences in a transcript";
    EXPECT_NE(run.out.find("Demo summary"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("in the mirror: 5 documents, 6 pictures"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("this run:      " + thisRun), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("look at the database with curator:"), std::string::npos) << run.out;
}

// The demo converts its pages to be read from the disk: the server's
// copy of each page waits under "#server", the pictures are as sent.
void ExpectMirrorOfTheSite(const std::string& mirror) {
    std::set<std::string> files = FilesUnder(mirror), copies;
    for (auto it = files.begin(); it != files.end();) {
        if (it->starts_with("#server/")) {
            copies.insert(it->substr(8));
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(files, kMirrored);
    for (const std::string& name : kMirrored) {
        const bool page = name.ends_with(".html") || name.ends_with(".htm");
        EXPECT_EQ(copies.count(name), page ? 1u : 0u) << name;
        const std::string kept = page ? mirror + "/#server/" + name : mirror + "/" + name;
        EXPECT_EQ(ReadFile(kept), ReadFile(kSiteDir + "/" + name)) << name;
    }
    // What the mirror does not hold (the excluded draft) is reached on the
    // site; the rest stays relative.
    const std::string start = ReadFile(mirror + "/index.html");
    EXPECT_NE(start.find("href=\"http://127.0.0.1:"), std::string::npos) << start;
    EXPECT_NE(start.find("href=\"docs/guide.html\""), std::string::npos) << start;
}

TEST(Demo, MirrorsTheSampleSiteThenASecondRunSkipsWhatIsHere) {
    TempDir tmp;
    const std::string data = tmp / "data";
    const std::string mirror = data + "/mirror";

    RunResult first = RunDemo(data);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    // The start document and its two pictures, the guide with its diagram,
    // the questions, the notes and the gallery with its three flags. Already
    // here: the logo from the guide and from the gallery, and the gallery
    // met again one level higher, which is read from the mirror and walked
    // again (its four pictures and the questions already here). The excluded draft and the
    // other site are never fetched.
    ExpectPlainSummary(first, "11 fetched, 8 already here (skipped), 0 failed");
    EXPECT_NE(first.out.find("Excluded from the mirror: references whose path contains /private/"),
              std::string::npos);
    ExpectMirrorOfTheSite(mirror);
    int port = ServedPort(first.out);
    ASSERT_GT(port, 0) << first.out;
    EXPECT_FALSE(SomethingListensOn(port)) << "the demo left its web server running";

    RunResult second = RunDemo(data);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    // Only the start document is fetched again; every other object is
    // already here, and the documents are read from the mirror so that the
    // walk still reaches everything within the depth.
    ExpectPlainSummary(second, "1 fetched, 18 already here (skipped), 0 failed");
    EXPECT_EQ(second.out.find("Setting up the data folder"), std::string::npos)
        << "the second run set the data folder up again";
    ExpectMirrorOfTheSite(mirror);
    EXPECT_EQ(ServedPort(second.out), port) << "the second run changed the site's server";
    EXPECT_FALSE(SomethingListensOn(port)) << "the demo left its web server running";
}

TEST(Demo, RefusesADataFolderItDidNotSetUp) {
    TempDir tmp;
    const std::string data = tmp / "data";
    const std::string settings = "PATH /somewhere/else\n";
    testsupport::WriteFile(data + "/Trawler.cfg", settings);

    RunResult run = RunDemo(data);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("holds a Trawler.cfg that the demo did not write"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Serving"), std::string::npos) << "a server was started for nothing";
    EXPECT_EQ(ReadFile(data + "/Trawler.cfg"), settings);
    EXPECT_EQ(FilesUnder(data), std::set<std::string>{"Trawler.cfg"});
}

}  // namespace
