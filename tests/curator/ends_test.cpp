// The ways a session ends other than by its menus' "q": the end of
// keyboard input at each of the prompts, and files that fail under it.
// Each comes back to the program's main, which ends with the code the
// program always had and shows nothing after the prompt it stopped at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

constexpr char kNoMoreInput[] = "no more keyboard input\n";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The folder a case starts from: a site file (empty unless said) and the
// pair robot.dat / robot.ndx (one entry unless said).
enum class Setup { Plain, NoSiteFile, Sites, Pair, SmallPair, BadPointer, NoPair };

void Prepare(const Folder& f, Setup setup) {
    if (setup == Setup::NoSiteFile) std::remove((f / common::kSiteFileName).c_str());
    if (setup == Setup::Sites) f.Write(common::kSiteFileName, SiteFile({Site("one", "h.example")}));
    switch (setup) {
        case Setup::NoPair:
            break;
        case Setup::Pair:
            f.WritePair("robot", DatEntries(Paths(8)), NdxEntries(Paths(8)));
            break;
        case Setup::SmallPair:
            f.WritePair("robot", DatEntries(Paths(2)), NdxEntries(Paths(2)));
            break;
        case Setup::BadPointer:
            f.WritePair("robot", DatEntries(Paths(2)), {Ndx("/p1.html", 1), Ndx("/p2.html", 9)});
            break;
        default:
            f.WritePair("robot", DatEntries(Paths(1)), NdxEntries(Paths(1)));
            break;
    }
}

// A plain transcript holds a line that was begun until the line is ended,
// or the program is: the answer line of a typed answer comes after the
// end's own line.
struct PromptCase {
    const char* name;
    Setup setup;
    std::string keys;        // all the input there is
    std::string before;      // the last lines before "no more keyboard input"
    std::string after = "";  // the begun line, ended at the exit
};

class EndOfInput : public ::testing::TestWithParam<PromptCase> {};

TEST_P(EndOfInput, AtThePromptEndsWithOneAndShowsNothingMore) {
    const PromptCase& c = GetParam();
    Folder f;
    Prepare(f, c.setup);
    const Transcript t = RunPlain(f, {}, c.keys);
    EXPECT_EQ(t.exitCode, 1) << t.text;
    EXPECT_TRUE(EndsWith(t.text, c.before + kNoMoreInput + c.after)) << t.text;
}

std::string Answers(int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "x\r";
    return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, EndOfInput,
    ::testing::Values(
        PromptCase{"CreateSiteFile", Setup::NoSiteFile, "", "Create a new one (y/n)?\n"},
        PromptCase{"Banner", Setup::Plain, "", "robot.ndx are in \\dev\\out .\n\n"},
        PromptCase{"MainMenu", Setup::Plain, " ", "What would you like to do?\n"},
        PromptCase{"SiteMenu", Setup::Plain, " s", "(q)uit\n\n"},
        PromptCase{"NewSiteFile", Setup::Plain, " sc",
                   "do you really want to create a new site-config (y/n)?\n"},
        PromptCase{"SiteBrowser", Setup::Sites, " sv", "UseDBasePics   : TRUE\n\n"},
        PromptCase{"DeleteSite", Setup::Sites, " svd", "delete this site, sure (y/n)?\n"},
        PromptCase{"ChangeChoice", Setup::Sites, " svc1", "(9) UseDBasePics   : TRUE\n\n"},
        PromptCase{"ChangeField", Setup::Sites, " svc1\r", "", "Nickname :\n"},
        PromptCase{"ChangeAllOk", Setup::Sites, " svcq\r", "all ok (y/n)?\n"},
        PromptCase{"AddField", Setup::Plain, " sa" + Answers(4), "", "RecDepth :\n"},
        PromptCase{"AddExclusion", Setup::Plain, " sa" + Answers(9), "", "DoNotGet[1]  :\n"},
        PromptCase{"AddAllOk", Setup::Plain, " sa" + Answers(9) + "\r", "all ok (y/n)?\n"},
        PromptCase{"ServerName", Setup::NoPair, " d", "", "database for server:\n"},
        PromptCase{"MissingPair", Setup::NoPair, " dnone\r",
                   "Would you like to (c)reate, (q)uit or enter a new name (anykey)?\n"},
        PromptCase{"CreateMissingPair", Setup::NoPair, " dnone\rc",
                   "Really create a new one (y/n)?\n"},
        PromptCase{"DatabaseMenu", Setup::Pair, " d", "(c)reate a new one\n"},
        PromptCase{"NewBase", Setup::Pair, " dc",
                   "Are you sure your want to create a new base and delete the old (y/n)?\n"},
        PromptCase{"ViewPage", Setup::Pair, " dv", "Dated                 : 0.0.1996 ; 0:0:0\n"},
        PromptCase{"JumpNumber", Setup::Pair, " dvj", "",
                   "Please give the number of the entry to jump to (0..8):\n"},
        PromptCase{"NotANumber", Setup::Pair, " dvjx\r", "You have not entered a valid number.\n"},
        PromptCase{"DeleteNumber", Setup::Pair, " dvd", "",
                   "Please give the number of the entry to delete (0..8):\n"},
        PromptCase{"KillEmpty", Setup::Pair, " dvk",
                   "Are your sure to kill all empty entrys (y/n)?\n"},
        PromptCase{"ShortNotice", Setup::SmallPair, " dn",
                   "The database contains only 3 entrys.\n"},
        PromptCase{"CorrectedEntry", Setup::BadPointer, " db", "new position is: 2\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// A disk that takes no more: the write fails and the session ends at once
// with the run-time error report of the file, its error number as the exit
// code, and nothing written after it.
TEST(FileFailure, AWriteThatFailsIsTheRuntimeErrorReport) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
        std::string file;  // as the report names it
        std::string lastShown;
    };
    const std::vector<Case> cases = {
        // The site record is larger than the limit.
        {"site file",
         {"-c", "docs", "/m", "docs.example.org/", "1"},
         "",
         "./Trawler.site.dat",
         "no DoNotGets\n\n"},
        // Deleting entry 7 moves the last record into its place, beyond
        // the limit.
        {"data file",
         {},
         " dvd7\r",
         "robot.dat",
         "Please give the number of the entry to delete (0..8): 7\n"},
    };
    for (const Case& c : cases) {
        Folder f;
        f.WritePair("robot", DatEntries(Paths(8)), NdxEntries(Paths(8)));
        const std::string before = f.Read("robot.dat");
        const Transcript t = RunPlain(f, c.args, c.keys, 2000);
        EXPECT_EQ(t.exitCode, 101) << c.name << "\n" << t.text;
        EXPECT_TRUE(
            EndsWith(t.text, c.lastShown + "Runtime error 101\n" + c.file + ": File too large\n"))
            << c.name << "\n"
            << t.text;
        EXPECT_EQ(f.Read("robot.dat"), before) << c.name;
    }
}

// A data file cut off in the middle of its last record holds one record
// less: the check takes an entry pointing at the cut record as pointing
// nowhere and mends it, and the session goes on to its "q".
TEST(FileFailure, ACutDataFileIsCheckedWithoutItsPartialRecord) {
    Folder f;
    f.WritePair("robot", DatEntries(Paths(3)), NdxEntries(Paths(3)));
    const std::string dat = f.Read("robot.dat");
    f.Write("robot.dat", dat.substr(0, dat.size() - 100));
    const Transcript t = RunPlain(f, {}, " db\rqq");
    EXPECT_EQ(t.exitCode, 0) << t.text;
    EXPECT_NE(t.text.find("points to DAT entry 3, which cannot be correct."), std::string::npos)
        << t.text;
    EXPECT_NE(t.text.find("This entry is not in the DAT. So I will kill this entry."),
              std::string::npos)
        << t.text;
    EXPECT_EQ(t.text.find("Runtime error"), std::string::npos) << t.text;
    EXPECT_EQ(f.Read("robot.ndx"), NdxFile(NdxEntries(Paths(2))));
}

}  // namespace
}  // namespace curatortest
