// Every program answers the usual --help and --version on standard output
// with exit code 0, before it looks for any file of its own: they work in
// an empty folder.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

namespace {

using testsupport::ProgramPath;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

class LongOptions : public ::testing::TestWithParam<const char*> {};

TEST_P(LongOptions, HelpAndVersionNeedNoFiles) {
    const std::string program = GetParam();
    TempDir dir;
    RunResult help = RunProgram(ProgramPath(program), {"--help"}, {.cwd = dir.Path()});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // "Usage: trawler ..." or "usage: pullpage ...".
    EXPECT_EQ(help.out.substr(1, 6 + program.size()), "sage: " + program) << help.out;
    EXPECT_EQ(help.err, "");

    RunResult version = RunProgram(ProgramPath(program), {"--version"}, {.cwd = dir.Path()});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind(program + " 0.", 0), 0u) << version.out;
    EXPECT_EQ(version.out.find('\033'), std::string::npos) << "no screen drawn";
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, LongOptions,
                         ::testing::Values("trawler", "curator", "stamper", "pullpage"));

}  // namespace
