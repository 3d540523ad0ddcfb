// Starting programs: error numbers, arguments as a list, output lines,
// standard input, exit codes.
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Starts real programs through platform::RunProgram and checks what comes back: the error number
// of a failed start, the output lines and the exit code. RunAndCollect gathers both the result and
// the lines into an Outcome, which the tests then compare as a whole. The scripts and plain files
// needed are written into a TempDir, and their mode bits decide whether they can be started.
struct Outcome {
    platform::ExecResult result;
    std::vector<std::string> lines;
};

// The callback gets a view of a line; emplace_back makes a string of its own from it, so the lines
// stay valid after the call that delivered them.
Outcome RunAndCollect(const std::string& program, const std::vector<std::string>& args) {
    Outcome run;
    run.result = platform::RunProgram(program, args,
                                      [&](std::string_view line) { run.lines.emplace_back(line); });
    return run;
}

TEST(RunProgram, AProgramThatCannotStartGivesItsErrorNumber) {
    TempDir dir;
    WriteFile(dir / "script", "#!/bin/sh\necho hi\n");
    // Without an execute bit the system refuses to start the script, even for root.
    chmod((dir / "script").c_str(), 0644);
    struct Case {
        std::string program;
        int expected;
    } cases[] = {
        {dir / "pullpage", platform::kFileNotFound},
        {dir / "nodir/pullpage", platform::kPathNotFound},
        {dir / "script", platform::kAccessDenied},  // not executable
        {dir.Path(), platform::kAccessDenied},      // a directory
        {"sh", platform::kFileNotFound},            // no search path: only ./sh would do
    };
    for (const Case& c : cases) {
        Outcome run = RunAndCollect(c.program, {});
        EXPECT_EQ(run.result.error, c.expected) << c.program;
        EXPECT_TRUE(run.lines.empty()) << c.program;
    }
}

TEST(RunProgram, OutputAndErrorOutputArriveLineByLine) {
    // The carriage return before a line end is dropped, an empty line still counts as a line, and
    // "four" is delivered although no line end follows it. The order "one", "two" shows that both
    // outputs arrive in the order written.
    Outcome run = RunAndCollect(
        "/bin/sh", {"-c", "echo one; echo two >&2; printf 'three\\r\\n\\n'; printf four"});
    EXPECT_EQ(run.result.error, 0);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"one", "two", "three", "", "four"}));
}

TEST(RunProgram, ArgumentsArriveAsGivenWithoutAShell) {
    // printf uses its format again for each further argument, so every argument that arrives gives
    // one line. A shell in between would split at the blanks, run $(id) and act on the signs in
    // the last one.
    Outcome run = RunAndCollect("/bin/printf",
                                {"%s\\n", "C:/My Site/tmp.html", "http://x/a b", "$(id)", "*;|"});
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"C:/My Site/tmp.html", "http://x/a b", "$(id)", "*;|"}));
}

TEST(RunProgram, TheProgramPathIsRelativeToTheCurrentDirectory) {
    TempDir dir;
    WriteFile(dir / "fetcher", "#!/bin/sh\necho \"fetched $1\"\n");
    chmod((dir / "fetcher").c_str(), 0755);
    std::string before = platform::CurrentDir();
    ASSERT_EQ(platform::ChangeDir(dir.Path()), 0);
    Outcome run = RunAndCollect("./fetcher", {"x y"});
    // Changed back before the results are checked, so the directory is restored whatever they are.
    ASSERT_EQ(platform::ChangeDir(before), 0);
    EXPECT_EQ(run.result.error, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"fetched x y"}));
}

TEST(RunProgram, TheChildReadsFromDevNull) {
    // cat returns at once because /dev/null is at its end; with the test's own standard input it
    // could wait for a key.
    Outcome run = RunAndCollect("/bin/sh", {"-c", "readlink /proc/self/fd/0; cat; echo end"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"/dev/null", "end"}));
}

TEST(RunProgram, ExitCodesAndDeathsAreReported) {
    EXPECT_EQ(RunAndCollect("/bin/sh", {"-c", "exit 7"}).result.exitCode, 7);
    // A child killed by a signal has no exit code of its own; it is reported as a shell does, 128
    // plus the signal, here 137.
    EXPECT_EQ(RunAndCollect("/bin/sh", {"-c", "kill -9 $$"}).result.exitCode, 128 + 9);
}

}  // namespace
