// The manual pages: each renders without a single warning, has the usual
// sections, and documents the GNU options every program answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/run.h"

using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;

namespace {

// Checks each program's manual page twice: groff has to format it without complaint, and its
// source has to contain the expected headings and options. Both tests run once per name listed at
// the end, so a new program needs only its name there and a page in this folder.
const std::string kManDir = std::string(TEST_SOURCE_DIR) + "/docs/man";

class ManPage : public testing::TestWithParam<const char*> {
  protected:
    std::string Path() const { return kManDir + "/" + GetParam() + ".1"; }
};

TEST_P(ManPage, RendersWithoutWarnings) {
    if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is not installed (groff-base)";
    // -ww turns every warning on; -z formats without output.
    RunResult run = RunProgram("/usr/bin/groff", {"-man", "-ww", "-z", Path()});
    // A warning need not change groff's exit status, so standard error has to be empty as well.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

TEST_P(ManPage, HasTheUsualSectionsAndTheGnuOptions) {
    const std::string page = ReadFile(Path());
    // Stops here on an empty page, which would fail every check below.
    ASSERT_FALSE(page.empty()) << Path();
    // The line end belongs to the text searched for, so a longer heading doesn't match.
    for (const char* section :
         {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n", ".SH FILES\n",
          ".SH EXIT STATUS\n", ".SH EXAMPLES\n", ".SH SEE ALSO\n"}) {
        EXPECT_NE(page.find(section), std::string::npos) << GetParam() << " lacks " << section;
    }
    // The title line carries the name in capitals and section 1, as in ".TH CURATOR 1 ".
    EXPECT_NE(page.find(".TH " +
                        [&] {
                            std::string upper = GetParam();
                            for (char& c : upper) c = static_cast<char>(toupper(c));
                            return upper;
                        }() +
                        " 1 "),
              std::string::npos);
    EXPECT_NE(page.find("\\-\\-help"), std::string::npos);
    EXPECT_NE(page.find("\\-\\-version"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         testing::Values("trawler", "curator", "stamper", "pullpage"));

}  // namespace
