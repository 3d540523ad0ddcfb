// The built stamper, run in a fresh folder, checked byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Each test writes a page into a fresh temporary folder, runs the built stamper on it as a child
// process and compares exit code, console output and files with exact expected bytes. RunStamper
// does the running and collects the results; the expected copy is either spelled out or computed
// by ReferenceStamp, with kMarker in front. A test needs a folder of its own because the stamper
// writes to the fixed name stamper.tmp in its working directory. The exit code test goes through a
// shell instead, since it is about what "&&" makes of the code.
const std::string kMarker = "<!---File changed by Stamper--->\r\n";
// Expected in front of any message on standard output; a successful run prints this and nothing
// more.
const std::string kBanner = "Stamper v1.1\n";

struct RunResult {
    // Stays -1 only until RunStamper has waited for the child; a child killed by a signal shows as
    // 128 plus the signal's number, so 139 for SIGSEGV (11).
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the stamper in `dir` with `args`; standard output and standard error
// go to files so that a large output cannot block the child.
RunResult RunStamper(const std::string& dir, const std::vector<std::string>& args) {
    std::string program = testsupport::ProgramPath("stamper");
    // These two lie in the same folder as the page, so no page may use their names. They are
    // removed before the result is returned.
    std::string outName = dir + "/stdout.txt";
    std::string errName = dir + "/stderr.txt";
    pid_t pid = fork();
    // The child leaves this branch only through execv or _exit, so it can never run on into the
    // test code it shares with the parent.
    if (pid == 0) {
        int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With the null device as standard input, a read gives end of file at once instead of
        // waiting at a terminal.
        int in = open("/dev/null", O_RDONLY);
        // 250 (setup failed) and 251 (execv failed) are codes no test expects, so a broken harness
        // is not taken for an answer of the stamper. _exit also keeps the child from flushing
        // output buffers inherited from the test program a second time.
        if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(250);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // execv wants the program's name first and a null pointer last. The pointers borrow the
        // strings of `program` and `args`, which outlive the call.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(251);
    }
    RunResult result;
    int status = 0;
    // The output files are read only after this wait, when the child can write no more.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outName);
    result.err = ReadFile(errName);
    unlink(outName.c_str());
    unlink(errName.c_str());
    return result;
}

// The stamping rule, one byte at a time, as a second opinion on the
// stamper's piecewise copy.
std::string ReferenceStamp(const std::string& in, const std::string& insert) {
    std::string out;
    size_t i = 0;
    auto next = [&](char& c) {
        // Byte 26 ends the text just as the end of the data does, and `i` stays on it, so later
        // calls fail too: "a=/b", byte 26, "=/c" gives "a=I/b".
        if (i >= in.size() || in[i] == 26) return false;
        c = in[i++];
        return true;
    };
    char c;
    while (next(c)) {
        out += c;
        if (c != '=') continue;
        // The byte after "=" is consumed here and cannot start a reference itself. So "x==/a"
        // stays as it is, while in "x===/a" the third "=" is looked at afresh and the result is
        // "x===../a". Stopping here loses nothing, as the "=" is already written.
        if (!next(c)) break;
        // One double quote may stand between "=" and "/". A second one is copied as the byte after
        // it, so the slash in =""/a is ordinary text.
        if (c == '"') {
            out += c;
            if (!next(c)) break;
        }
        if (c == '/') out += insert;
        out += c;
    }
    return out;
}

// No, one and three arguments lie on both sides of the required two. The page exists and holds a
// reference, so a missing stamper.tmp is due to the count and not to a lack of input.
TEST(StamperArguments, WrongCountGivesBannerAndUsage) {
    const std::vector<std::vector<std::string>> cases = {{}, {"a.html"}, {"a.html", "x", "y"}};
    for (const auto& args : cases) {
        TempDir dir;
        WriteFile(dir / "a.html", "href=/x\n");
        RunResult r = RunStamper(dir.Path(), args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, kBanner + "Usage: stamper <htmlfile> <insertstr>\n");
        EXPECT_FALSE(Exists(dir / "stamper.tmp"));
    }
}

// A folder is a case of its own: on Linux it can be opened for reading, and only the read fails.
// The message repeats the name as it was given.
TEST(StamperArguments, UnreadableInputIsNotFound) {
    TempDir dir;
    mkdir((dir / "folder").c_str(), 0755);
    for (std::string name : {"missing.html", "folder", "no/such/dir.html"}) {
        RunResult r = RunStamper(dir.Path(), {name, "../m"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kBanner + name + " not found\n");
        EXPECT_FALSE(Exists(dir / "stamper.tmp"));
    }
}

TEST(StamperProcessed, FirstLineWithTestTextIsRefused) {
    const std::string longPrefix(248, 'x');  // "Stamper" ends at character 255
    // The last entry needs its explicit length of 11, because a literal with a zero byte would
    // otherwise end there. It shows that such a byte does not hide the text after it.
    const std::vector<std::string> refused = {
        "<!---File changed by Stamper--->\r\n<a href=/x>",
        "<p>made with Stamper</p>",
        "Stamper",
        longPrefix + "Stamper and more\n",
        std::string("\0\xff Stamper\n", 11),
    };
    for (const auto& html : refused) {
        TempDir dir;
        WriteFile(dir / "Page.HTML", html);
        RunResult r = RunStamper(dir.Path(), {"Page.HTML", "/ins"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kBanner + "Page.HTML already processed\n");
        EXPECT_FALSE(Exists(dir / "stamper.tmp"));
        EXPECT_EQ(ReadFile(dir / "Page.HTML"), html);
    }
}

// A lone line feed or carriage return ends the first line, case matters, and byte 26 ends the text
// before "Stamper" is reached. Together with the test above this fixes the edge: 248 + 7 = 255 is
// refused, 249 + 7 = 256 is stamped.
TEST(StamperProcessed, TestTextOutsideTheFirstLineIsStamped) {
    const std::string longPrefix(249, 'x');  // "Stamper" would end at character 256
    const std::vector<std::string> stamped = {
        "<html>\r\n<!---File changed by Stamper--->\r\n",
        "<html>\nStamper\n",
        "<html>\rStamper\n",
        "stamper STAMPER\n",
        "Stampe",
        longPrefix + "Stamper\n",
        "abc\x1aStamper",
    };
    for (const auto& html : stamped) {
        TempDir dir;
        WriteFile(dir / "p.html", html);
        RunResult r = RunStamper(dir.Path(), {"p.html", "X"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(ReadFile(dir / "stamper.tmp"), kMarker + ReferenceStamp(html, "X")) << html;
    }
}

TEST(StamperCopy, StampsReferencesByteForByte) {
    struct Case {
        std::string html, insert, expected;
    };
    // The results are spelled out instead of taken from ReferenceStamp, so that a mistake shared
    // by it and the stamper would still show. The entry with zero bytes grows from 10 to 12
    // because it holds two references and the insert is one byte long.
    const std::vector<Case> cases = {
        {"", "../mirror", ""},
        {"href=/a.html", "../mirror", "href=../mirror/a.html"},
        {"<a href=\"/a.html\">", "../mirror", "<a href=\"../mirror/a.html\">"},
        {"<img src=/p.gif><a href=/b/c.htm>", "..", "<img src=../p.gif><a href=../b/c.htm>"},
        {"href= /a", "..", "href= /a"},
        {"href='/a'", "..", "href='/a'"},
        {"x==/a", "..", "x==/a"},
        {"x===/a", "..", "x===../a"},
        {"=\"\"/a", "..", "=\"\"/a"},
        {"=\"=/a", "..", "=\"=/a"},
        {"<a href=sub/a.html> a/b /c", "..", "<a href=sub/a.html> a/b /c"},
        {"=/=/", "I", "=I/=I/"},
        {"a=b=/", "I", "a=b=I/"},
        {"text ends with =", "I", "text ends with ="},
        {"text ends with =\"", "I", "text ends with =\""},
        {"=/", "", "=/"},
        {"line\r\nend\nother\rlast", "I", "line\r\nend\nother\rlast"},
        {std::string("\0=/\0\xff\x80=\"/\xfe", 10), "I",
         std::string("\0=I/\0\xff\x80=\"I/\xfe", 12)},
        {"a=/b\x1a=/c", "I", "a=I/b"},
        {"a=\x1a/", "I", "a="},
        {"a=\"\x1a/", "I", "a=\""},
        {"\x1a", "I", ""},
        {"no line end at all =/x", "../m", "no line end at all =../m/x"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "in.html", c.html);
        RunResult r = RunStamper(dir.Path(), {"in.html", c.insert});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(ReadFile(dir / "stamper.tmp"), kMarker + c.expected) << c.html;
        EXPECT_EQ(ReadFile(dir / "in.html"), c.html);
    }
}

// The excess is dropped silently, with exit code 0. Of the 300 characters 255 remain, and the
// slash after them must survive the cut.
TEST(StamperCopy, InsertStringIsCutTo255Characters) {
    TempDir dir;
    WriteFile(dir / "in.html", "href=/a");
    std::string insert(300, 'i');
    RunResult r = RunStamper(dir.Path(), {"in.html", insert});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "stamper.tmp"), kMarker + "href=" + std::string(255, 'i') + "/a");
}

// Several pieces of input, every byte value, and "=" and quotes at every
// distance from a piece boundary.
TEST(StamperCopy, LargeFileOfAnyBytesMatchesTheRule) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string html;
    const std::string pool = "==\"/a/\n\r";
    while (html.size() < 3 * 1024 * 1024) {
        unsigned v = random();
        // A third of the draws come from the pool, which makes "=", quotes and slashes meet often.
        // Different bits of `v` choose the branch, the pool entry and the plain byte.
        if (v % 3 == 0) {
            html += pool[(v >> 8) % pool.size()];
        } else {
            char byte = static_cast<char>(v >> 16);
            // Byte 26 would end the text early, and the rest of the file would go uncompared.
            if (byte != 26) html += byte;
        }
    }
    TempDir dir;
    WriteFile(dir / "big.html", html);
    RunResult r = RunStamper(dir.Path(), {"big.html", "../mirror"});
    EXPECT_EQ(r.exitCode, 0);
    std::string got = ReadFile(dir / "stamper.tmp");
    std::string expected = kMarker + ReferenceStamp(html, "../mirror");
    // Size first, then a plain true or false: EXPECT_EQ on the strings would print megabytes on a
    // failure.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST(StamperCopy, RunningTwiceGivesTheSameResultAndReplacesTheOld) {
    TempDir dir;
    const std::string html = "<a href=\"/x.html\">\n<img src=/y.gif>\n";
    WriteFile(dir / "in.html", html);
    // The old file is longer than the new copy, so any part of it that outlived the run would show
    // as a tail.
    WriteFile(dir / "stamper.tmp", std::string(10000, 'o'));
    RunStamper(dir.Path(), {"in.html", ".."});
    std::string first = ReadFile(dir / "stamper.tmp");
    RunStamper(dir.Path(), {"in.html", ".."});
    EXPECT_EQ(ReadFile(dir / "stamper.tmp"), first);
    EXPECT_EQ(first, kMarker + "<a href=\"../x.html\">\n<img src=../y.gif>\n");
    EXPECT_EQ(ReadFile(dir / "in.html"), html);
}

// Creating the output in place would empty the very file being read.
TEST(StamperCopy, InputCalledLikeTheOutputIsStampedWithoutLoss) {
    TempDir dir;
    // The only reference stands in the last 12 bytes, so it is stamped only if the whole page was
    // still there to be read.
    const std::string html = std::string(600000, 'x') + "href=/a.html";
    WriteFile(dir / "stamper.tmp", html);
    RunResult r = RunStamper(dir.Path(), {"stamper.tmp", "I"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "stamper.tmp"), kMarker + std::string(600000, 'x') + "href=I/a.html");
}

// Success means that stamper.tmp is this page's copy, so the usual
// "stamper PAGE TEXT && mv stamper.tmp PAGE" never moves a copy left from
// another page over a page that was refused.
TEST(StamperExitCode, OnlyAWrittenCopyCountsAsSuccess) {
    struct Case {
        const char* name;
        std::string page;  // empty: no such file
        int code;
    };
    const std::string stale = "<!---File changed by Stamper--->\r\nthe other page\n";
    // The insert is "/x", so the fresh page's "/x" becomes "/x/x". The other two pages must be
    // refused, one for its marker and one because it does not exist.
    for (const Case& c : {Case{"fresh", "<a href=/x>", 0},
                          Case{"stamped", kMarker + "<a href=/y>", 1}, Case{"missing", "", 1}}) {
        TempDir dir;
        if (!c.page.empty()) WriteFile(dir / "b.html", c.page);
        WriteFile(dir / "stamper.tmp", stale);
        testsupport::RunOptions options;
        options.cwd = dir.Path();
        testsupport::RunResult r =
            testsupport::RunProgram("/bin/sh",
                                    {"-c", "\"$0\" b.html /x && mv stamper.tmp b.html",
                                     testsupport::ProgramPath("stamper")},
                                    options);
        // The shell's code is the stamper's own when that fails, because mv is then skipped, and
        // otherwise that of mv.
        EXPECT_EQ(r.exitCode, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(ReadFile(dir / "b.html"), kMarker + "<a href=/x/x>") << c.name;
        } else {
            // The copy of the other page must be neither moved nor changed, and b.html exists only
            // if the test wrote it.
            EXPECT_EQ(ReadFile(dir / "stamper.tmp"), stale) << c.name;
            EXPECT_EQ(Exists(dir / "b.html"), !c.page.empty()) << c.name;
            if (!c.page.empty()) {
                EXPECT_EQ(ReadFile(dir / "b.html"), c.page) << c.name;
            }
        }
    }
}

TEST(StamperFailure, OutputThatCannotBeWrittenIsTheRuntimeErrorReport) {
    struct Case {
        std::string name;
        int code;
    };
    // A directory in the output's place cannot be opened (access denied);
    // the full device takes the open but refuses the bytes (disk full).
    for (const Case& c : {Case{"folder", 5}, Case{"full", 112}}) {
        TempDir dir;
        WriteFile(dir / "in.html", "href=/a");
        if (c.name == "folder") {
            mkdir((dir / "stamper.tmp").c_str(), 0755);
        } else {
            ASSERT_EQ(symlink("/dev/full", (dir / "stamper.tmp").c_str()), 0);
        }
        RunResult r = RunStamper(dir.Path(), {"in.html", "I"});
        EXPECT_EQ(r.exitCode, c.code) << c.name;
        EXPECT_EQ(r.out, kBanner);
        // Only the first line of standard error is compared. Its number is the exit code as well.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Runtime error " + std::to_string(c.code));
        EXPECT_EQ(ReadFile(dir / "in.html"), "href=/a");
    }
}

}  // namespace
