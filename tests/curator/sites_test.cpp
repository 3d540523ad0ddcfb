// The site dialogs through the terminal: browsing, changing, adding and
// deleting sites, with the site file checked byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/curator/curator_fixture.h"

namespace curatortest {
namespace {

using common::SiteConfig;
using testsupport::PtySession;

// Runs curator with typed keys, on a pseudo-terminal screen or as a plain transcript, and compares
// the site file it leaves with bytes built from SiteConfig values. A test writes the file first,
// starts the program, and sends keys with waits for screen text in between, so that a key meets
// the dialog it is meant for. InBrowser and InAddDialog bring a session to its starting point, and
// QuitAll leaves from the browser. The expected file is built from the test's own copy of the
// sites, so a stray change to a neighbouring record fails the test too.
std::vector<SiteConfig> ThreeSites() {
    return {Site("zero", "h0.example", {"e1", "e2", "e3"}), Site("one", "h1.example"),
            Site("two", "h2.example", {"cgi-bin"})};
}

// The blank leaves the opening message, "s" opens the site menu and "v" the browser. The text to
// wait for is a parameter because a site with many exclusions scrolls the usual heading off the
// screen. The checks here are the EXPECT kind: gtest's fatal assertions return without a value and
// so don't fit a function that returns the session.
std::unique_ptr<PtySession> InBrowser(const Folder& f,
                                      const std::string& shows = "-> +/-, h=(c)hange this site") {
    auto s = StartCurator(f);
    EXPECT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" ");
    EXPECT_SCREEN(*s, "What would you like to do?");
    s->SendKeys("sv");
    EXPECT_SCREEN(*s, shows);
    return s;
}

// Leaves browser, site menu and main menu; the program ends.
void QuitAll(PtySession& s) {
    s.SendKeys("qqq");
    EXPECT_EQ(s.WaitExit(), 0) << s.Dump();
}

TEST(BrowseSites, ShowsOneSiteWithItsExclusions) {
    Folder f;
    f.Write(common::kSiteFileName, SiteFile(ThreeSites()));
    auto s = InBrowser(f);
    // The last entry is empty on purpose: it requires the row below the third exclusion to be
    // blank.
    const std::vector<std::string> rows = {
        "No: 0 -> +/-, h=(c)hange this site, d=(d)elete this site, q=(q)uit",
        "",
        "nickname       : zero",
        "server         : h0.example",
        "RemPath        : /index.html",
        "LocalPath      : /mirror/zero",
        "RecDepth       : 3",
        "MaxNrLinks     : 200",
        "MaxNrPics      : 100",
        "UseDBaseHTML   : TRUE",
        "UseDBasePics   : TRUE",
        "DoNotGet[1]  : e1",
        "DoNotGet[2]  : e2",
        "DoNotGet[3]  : e3",
        ""};
    // Row 14 is the last line with text, so once it is there the rows above can be read.
    ASSERT_TRUE(s->WaitForTextAt(1, 14, rows[13], 10000));
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string row = s->RowText(static_cast<int>(i) + 1);
        // The row must begin with the expected text, and the next check allows nothing but blanks
        // after it. For an empty entry that means the whole row is blank.
        EXPECT_EQ(row.substr(0, rows[i].size()), rows[i]);
        EXPECT_EQ(row.find_first_not_of(' ', rows[i].size()), std::string::npos) << row;
    }
    QuitAll(*s);
}

struct Step {
    const char* keys;
    int shows;  // the site number on the screen afterwards
};

// Keys are followed by "c": the change dialog names the site the browser
// stood on, so every step is checked on a fresh screen.
TEST(BrowseSites, StepsStayInRange) {
    Folder f;
    f.Write(common::kSiteFileName, SiteFile(ThreeSites()));
    auto s = InBrowser(f);
    // The steps build on each other, in one session. From 1, "++" reaches 2 and is held there, as
    // is the next "+". Capital "Q" does not leave the browser, "x" is ignored before the "-" that
    // goes to 1, and "--" stops at 0.
    for (Step step : {Step{"-", 0}, Step{"+", 1}, Step{"++", 2}, Step{"+", 2}, Step{"Q", 2},
                      Step{"x-", 1}, Step{"--", 0}}) {
        s->SendKeys(step.keys);
        s->SendKeys("c");
        // The semicolon closes the number, so "1" can't be taken for the start of a longer one.
        std::string text = "changing no. " + std::to_string(step.shows) + ";";
        ASSERT_SCREEN(*s, text);
        s->SendKeys("q\rn");  // leave the change dialog without saving
        // The browser must be back before the next step's keys are sent, since "+" and "-" are
        // meant for it and not for the change dialog.
        ASSERT_SCREEN(*s, "-> +/-, h=(c)hange this site");
    }
    QuitAll(*s);
    // Browsing and abandoned changes must leave every byte as it was.
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile(ThreeSites()));
}

// A damaged site file: a nickname whose length byte is above its capacity,
// an exclusion count above 20, and a partial record at the end.
TEST(BrowseSites, DamagedRecordIsShownWithinItsFields) {
    Folder f;
    std::string record = SiteBytes(Site("abc", "h.example"));
    // Byte 0 is the nickname's length. It claims 200 characters where the field holds 20, and the
    // next 20 bytes are filled with N, so the display has to stop at exactly twenty of them.
    record[0] = static_cast<char>(200);
    for (int i = 1; i <= 20; ++i) record[i] = 'N';
    // The exclusion count is kept as text behind a length byte: 2, '2', '5' reads as 25, which is
    // more than the 20 slots.
    record[288] = 2;
    record[289] = '2';
    record[290] = '5';
    // A record is longer than 290 bytes, as the writes above show, so 100 more bytes can't make a
    // second one.
    std::string file = record + std::string(100, 'Z');
    f.Write(common::kSiteFileName, file);
    // The exclusions scroll the screen: the lines are read from a transcript.
    Transcript t = RunPlain(f, {}, " sv+cq\rn");
    EXPECT_EQ(t.exitCode, 1);  // the keys end in the browser
    // The line end right after the twentieth N proves that nothing beyond the field is printed.
    EXPECT_NE(t.text.find("\nnickname       : NNNNNNNNNNNNNNNNNNNN\n"), std::string::npos)
        << t.text;
    // The list is cut at slot 20 although the count says 25.
    EXPECT_NE(t.text.find("\nDoNotGet[20]  :"), std::string::npos);
    EXPECT_EQ(t.text.find("DoNotGet[21]"), std::string::npos);
    // The partial record is no site: "+" stays on number 0.
    EXPECT_NE(t.text.find("\nchanging no. 0;"), std::string::npos);
    // The limits apply to what is shown only: the damaged bytes are not repaired or written back.
    EXPECT_EQ(f.Read(common::kSiteFileName), file);
}

// No site file is written here. "v" falls straight back to the site menu, so two "q" end the
// program; had the browser opened, the first would only have left it and the program would still
// be running.
TEST(BrowseSites, NoSitesReturnsAtOnce) {
    Folder f;
    auto s = StartCurator(f);
    ASSERT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" s");
    ASSERT_SCREEN(*s, "(v)iew, delete and change");
    s->SendKeys("v");
    s->SendKeys("qq");
    EXPECT_EQ(s->WaitExit(), 0);
}

TEST(BrowseSites, DeleteFirstOfThreeMovesTheLastIntoItsPlace) {
    Folder f;
    auto sites = ThreeSites();
    f.Write(common::kSiteFileName, SiteFile(sites));
    auto s = InBrowser(f);
    s->SendKeys("d");
    ASSERT_SCREEN(*s, "delete this site, sure (y/n)?");
    // The question's row depends on how many lines the site takes, so it is searched for from the
    // top, and the first match ends the loop.
    int row = 0;
    for (int y = 1; y <= 25 && !row; ++y)
        if (s->RowText(y).rfind("delete this site", 0) == 0) row = y;
    EXPECT_EQ(s->Cell(1, row).fg, 12);
    s->SendKeys("y");
    ASSERT_SCREEN(*s, "nickname       : two");
    EXPECT_EQ(s->RowText(1).substr(0, 6), "No: 0 ");
    // The last record fills the gap and the file gets one record shorter, so the order becomes
    // two, one. The file is read while curator still runs: the deletion is stored at once, not on
    // leaving.
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile({sites[2], sites[1]}));
    QuitAll(*s);
}

TEST(BrowseSites, DeleteAnsweredOtherwiseKeepsTheSite) {
    Folder f;
    f.Write(common::kSiteFileName, SiteFile(ThreeSites()));
    auto s = InBrowser(f);
    // Capital "D" asks for deletion just as "d" does. The "+" before it puts the browser on site
    // 1, so the check below also shows that a refusal keeps the position.
    s->SendKeys("+D");
    ASSERT_SCREEN(*s, "delete this site, sure (y/n)?");
    s->SendKeys("n");
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "changing no. 1;");
    s->SendKeys("q\rn");
    QuitAll(*s);
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile(ThreeSites()));
}

TEST(BrowseSites, DeletingTheOnlySiteEndsTheBrowser) {
    Folder f;
    f.Write(common::kSiteFileName, SiteFile({Site("only", "h.example")}));
    auto s = InBrowser(f);
    s->SendKeys("dy");
    // With no site left the browser closes by itself and the site menu is back, which is why two
    // "q" are enough here.
    ASSERT_SCREEN(*s, "(v)iew, delete and change");
    s->SendKeys("qq");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(f.Read(common::kSiteFileName), "");
}

TEST(BrowseSites, DeletionSaysDeleted) {
    Folder f;
    auto sites = ThreeSites();
    f.Write(common::kSiteFileName, SiteFile(sites));
    // In the transcript the answer can be checked in its place, on the line right after the
    // question.
    Transcript t = RunPlain(f, {}, " svdy");
    EXPECT_EQ(t.exitCode, 1);  // the keys end in the browser
    EXPECT_NE(t.text.find("\ndelete this site, sure (y/n)?\ndeleted.\n"), std::string::npos)
        << t.text;
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile({sites[2], sites[1]}));
}

// Another curator removes sites while this one asks whether to delete the
// last: the site is gone already, which the user is told, and the browser
// goes on with the sites that are left.
TEST(BrowseSites, SiteRemovedMeanwhileIsReported) {
    Folder f;
    auto sites = ThreeSites();
    f.Write(common::kSiteFileName, SiteFile(sites));
    auto s = InBrowser(f);
    s->SendKeys("++d");
    ASSERT_SCREEN(*s, "delete this site, sure (y/n)?");
    // The browser stands on number 2 and waits for the answer while the file shrinks to two
    // records, so that number no longer exists when "y" arrives.
    f.Write(common::kSiteFileName, SiteFile({sites[0], sites[1]}));
    s->SendKeys("y");
    ASSERT_SCREEN(*s, "entry does not exist.");
    s->SendKeys(" ");
    ASSERT_SCREEN(*s, "nickname       : one");
    // The position falls back from 2 to 1, the last site that is left.
    EXPECT_EQ(s->RowText(1).substr(0, 6), "No: 1 ");
    QuitAll(*s);
    // A deletion that comes too late must not remove another record in its place.
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile({sites[0], sites[1]}));
}

TEST(ChangeSite, ScreenOfTheDialog) {
    Folder f;
    f.Write(common::kSiteFileName, SiteFile(ThreeSites()));
    auto s = InBrowser(f);
    s->SendKeys("c");
    // This is the last line of the list, so the lines above it are complete by then.
    ASSERT_SCREEN(*s, "(12) DoNotGet[3]  : e3");
    // Exclusion n has the number n + 9, after the nine fixed fields: the third is number 12.
    const std::vector<std::string> rows = {
        "changing no. 0; change what (a=new DoNotGet, d=delete a DoNotGet, q=quit)?",
        "",
        "(1) nickname       : zero",
        "(2) server         : h0.example",
        "(3) RemPath        : /index.html",
        "(4) LocalPath      : /mirror/zero",
        "(5) RecDepth       : 3",
        "(6) MaxNrLinks     : 200",
        "(7) MaxNrPics      : 100",
        "(8) UseDBaseHTML   : TRUE",
        "(9) UseDBasePics   : TRUE",
        "(10) DoNotGet[1]  : e1",
        "(11) DoNotGet[2]  : e2",
        "(12) DoNotGet[3]  : e3",
        ""};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(s->RowText(static_cast<int>(i) + 1).substr(0, rows[i].size()), rows[i]);
    // Number 10 is the first exclusion, and the prompt names it by its own index, 1.
    s->SendKeys("10\r");
    EXPECT_SCREEN(*s, "DoNotGet[1]   : ");
    // A new value is typed and then thrown away with "n", which leaves the dialog without saving.
    s->SendKeys("x\rq\rn");
    QuitAll(*s);
}

// One change made by keys and the same change made to a SiteConfig in code; the test passes when
// both give the same file.
struct ChangeCase {
    const char* name;
    std::string keys;             // typed in the change dialog, before "q"
    std::string message;          // shown on the way (then a key goes on), or ""
    std::string answer;           // to "all ok (y/n)?"
    // A plain function pointer, so the lambdas in the table can't capture anything. A case that
    // must leave the file alone passes an empty one.
    void (*change)(SiteConfig&);  // what becomes of site 0 in the file
};

class ChangeSiteCase : public ::testing::TestWithParam<ChangeCase> {};

// Types the case's keys on site 0, answers the final question and leaves the program. Only then is
// the change applied to the test's own copy and the whole file compared, so sites 1 and 2 must
// come through untouched as well.
TEST_P(ChangeSiteCase, StoresExactlyTheChange) {
    const ChangeCase& c = GetParam();
    Folder f;
    auto sites = ThreeSites();
    sites[1] =
        Site("full", "h1.example", {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                                    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"});
    f.Write(common::kSiteFileName, SiteFile(sites));
    auto s = InBrowser(f);
    // Site 0 has three exclusions, site 1 twenty, site 2 one.
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "changing no. 0;");
    s->SendKeys(c.keys);
    // A message holds the dialog until a key is pressed. Without the blank, the "q" below would be
    // used up by the message.
    if (!c.message.empty()) {
        ASSERT_SCREEN(*s, c.message);
        s->SendKeys(" ");
    }
    s->SendKeys("q\r");
    ASSERT_SCREEN(*s, "all ok (y/n)?");
    s->SendKeys(c.answer);
    ASSERT_SCREEN(*s, "-> +/-, h=(c)hange this site");
    QuitAll(*s);
    c.change(sites[0]);
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile(sites));
}

// The keys are a field's number, Enter, the value, Enter: "5\r-4\r" sets RecDepth to -4. Numbers
// may have blanks in front, but "12x", "77 " with its trailing blank and 99999999999 are all
// stored as 0. A nickname of 25 characters is cut to 20. Number 13 would be a fourth exclusion
// where there are three, so it changes nothing and asks for no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeSiteCase,
    ::testing::Values(
        ChangeCase{"Nickname", "1\rnewnick\r", "", "y",
                   [](SiteConfig& s) { s.nickname = "newnick"; }},
        ChangeCase{"NicknameCut", "1\r" + std::string(25, 'n') + "\r", "", "Y",
                   [](SiteConfig& s) { s.nickname = std::string(20, 'n'); }},
        ChangeCase{"ServerPathsAndEmpty", "2\rs.example\r3\r/x.html\r4\r\r", "", "y",
                   [](SiteConfig& s) {
                       // Three fields are changed in one visit. The empty line typed for LocalPath
                       // is stored as an empty path; it does not keep the old value.
                       s.server = "s.example";
                       s.RemPath = "/x.html";
                       s.LocalPath = "";
                   }},
        ChangeCase{"NumberWithLetters", "5\r12x\r", "", "y", [](SiteConfig& s) { s.RecDepth = 0; }},
        ChangeCase{"NegativeNumber", "5\r-4\r", "", "y", [](SiteConfig& s) { s.RecDepth = -4; }},
        ChangeCase{"LeadingBlank", "6\r  77\r", "", "y", [](SiteConfig& s) { s.MaxNrLinks = 77; }},
        ChangeCase{"TrailingBlank", "6\r77 \r", "", "y", [](SiteConfig& s) { s.MaxNrLinks = 0; }},
        ChangeCase{"Beyond32Bits", "7\r99999999999\r", "", "y",
                   [](SiteConfig& s) { s.MaxNrPics = 0; }},
        ChangeCase{"FlagsOnlyLowerTrue", "8\rTRUE\r9\r true\r", "", "y",
                   [](SiteConfig& s) {
                       // Only "true" in exactly this form counts as true. "TRUE" and " true" both
                       // store false, so a leading blank matters here although it does not for
                       // numbers.
                       s.UseDBaseHTML = false;
                       s.UseDBasePics = false;
                   }},
        ChangeCase{"FlagTrue", "8\ryes\r8\rtrue\r", "", "y",
                   [](SiteConfig& s) { s.UseDBaseHTML = true; }},
        ChangeCase{"Exclusion", "11\rnew-e2\r", "", "y",
                   [](SiteConfig& s) { s.DoNotGet[2] = "new-e2"; }},
        ChangeCase{"ExclusionBeyondCount", "13\r", "", "y", [](SiteConfig&) {}},
        ChangeCase{"AddExclusion", "a\re4\r", "", "y",
                   [](SiteConfig& s) {
                       // The new exclusion goes behind the three existing ones, in slot 4, and the
                       // count has to be raised with it.
                       s.DoNotGet[4] = "e4";
                       common::SetExclusionCount(s, 4);
                   }},
        ChangeCase{"UpperAIsNothing", "A\r", "", "y", [](SiteConfig&) {}},
        ChangeCase{"DeleteFirstExclusion", "d\r1\r", "", "y",
                   [](SiteConfig& s) {
                       // The last exclusion moves into the freed slot and the others stay: e1, e2,
                       // e3 without the first becomes e3, e2.
                       s.DoNotGet[1] = "e3";
                       common::SetExclusionCount(s, 2);
                   }},
        ChangeCase{"DeleteOutOfRange", "d\r4\r",
                   "not a valid value. Please gimme a number between 1 and 3 .", "y",
                   [](SiteConfig&) {}},
        ChangeCase{"DeleteNotANumber", "d\rx\r",
                   "not a valid value. Please gimme a number between 1 and 3 .", "y",
                   [](SiteConfig&) {}},
        ChangeCase{"AnsweredNo", "1\rnewnick\ra\re4\r", "", "n", [](SiteConfig&) {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ChangeSite, FullExclusionListSaysSoAndChangesNothing) {
    Folder f;
    std::vector<std::string> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back("x" + std::to_string(i));
    auto sites = std::vector<SiteConfig>{Site("full", "h.example", twenty)};
    f.Write(common::kSiteFileName, SiteFile(sites));
    auto s = InBrowser(f, "DoNotGet[20]  : x20");  // the list scrolls the heading away
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "(29) DoNotGet[20]  : x20");
    // The full list is reported right after the choice, before any value is asked for. The blank
    // below leaves the message, and even with "y" to save the file stays the same.
    s->SendKeys("a\r");
    ASSERT_SCREEN(*s, "The DoNotGet list is full (20 entries); nothing was added.");
    s->SendKeys(" q\ry");
    QuitAll(*s);
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile(sites));
}

TEST(ChangeSite, DeleteWithoutExclusionsNamesZero) {
    Folder f;
    f.Write(common::kSiteFileName, SiteFile({Site("bare", "h.example")}));
    auto s = InBrowser(f);
    s->SendKeys("c");
    ASSERT_SCREEN(*s, "changing no. 0;");
    // Without exclusions number 10 does not exist and asks for no value, so the "d" that follows
    // is read as the next choice.
    s->SendKeys("10\rd\r1\r");
    // The upper end of the range is the exclusion count, here 0, so not even 1 is accepted.
    EXPECT_SCREEN(*s, "not a valid value. Please gimme a number between 1 and 0 .");
    s->SendKeys(" q\ry");
    QuitAll(*s);
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile({Site("bare", "h.example")}));
}

// Stops at the first prompt with nothing typed yet. It works with or without an existing site
// file.
std::unique_ptr<PtySession> InAddDialog(const Folder& f) {
    auto s = StartCurator(f);
    EXPECT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" s");
    EXPECT_SCREEN(*s, "(v)iew, delete and change");
    s->SendKeys("a");
    EXPECT_SCREEN(*s, "Nickname : ");
    return s;
}

TEST(AddSite, AppendsTheTypedSite) {
    Folder f;
    SiteConfig old = Site("old", "h.example");
    f.Write(common::kSiteFileName, SiteFile({old}));
    auto s = InAddDialog(f);
    // Every prompt follows the menu on the same screen.
    EXPECT_EQ(s->RowText(6).substr(0, 11), "Nickname : ");
    // The answers follow the order of the prompts: nickname, server, both paths, the three numbers
    // and the two flags. "50x" is stored as 0 and "TRUE" as false, by the same rules as in the
    // change dialog.
    s->SendKeys("old\rnew.example\r/start.html\r/mirror\r2\r50x\r9\rtrue\rTRUE\r");
    ASSERT_SCREEN(*s, "DoNotGet[1]  : ");
    // "?" is kept as an ordinary exclusion. The empty line ends the list and is not counted.
    s->SendKeys("cgi-bin\r?\r\r");
    ASSERT_SCREEN(*s, "all ok (y/n)?");
    s->SendKeys("y");
    ASSERT_SCREEN(*s, "(v)iew, delete and change");
    s->SendKeys("qq");
    EXPECT_EQ(s->WaitExit(), 0);
    SiteConfig added;        // a blank buffer: both flags start true
    added.nickname = "old";  // a second site of the same name is accepted
    added.server = "new.example";
    added.RemPath = "/start.html";
    added.LocalPath = "/mirror";
    added.RecDepth = 2;
    added.MaxNrLinks = 0;
    added.MaxNrPics = 9;
    added.UseDBaseHTML = true;
    added.UseDBasePics = false;
    added.DoNotGet[1] = "cgi-bin";
    added.DoNotGet[2] = "?";
    common::SetExclusionCount(added, 2);
    // The new record goes behind the old one, whose bytes stay the same.
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile({old, added}));
}

TEST(AddSite, TwentyExclusionsEndTheList) {
    Folder f;
    auto s = InAddDialog(f);
    s->SendKeys("n\rh\r/\r/m\r1\r1\r1\rtrue\rtrue\r");
    SiteConfig added;
    added.nickname = "n";
    added.server = "h";
    added.RemPath = "/";
    added.LocalPath = "/m";
    added.RecDepth = added.MaxNrLinks = added.MaxNrPics = 1;
    // No empty line follows the twentieth entry: the full list must lead to the final question by
    // itself.
    for (int i = 1; i <= 20; ++i) {
        s->SendKeys("x" + std::to_string(i) + "\r");
        added.DoNotGet[i] = "x" + std::to_string(i);
    }
    common::SetExclusionCount(added, 20);
    ASSERT_SCREEN(*s, "all ok (y/n)?");
    // Gives a twenty-first prompt 200 ms to turn up, which it must not.
    EXPECT_FALSE(s->WaitForText("DoNotGet[21]", 200));
    s->SendKeys("y");
    ASSERT_SCREEN(*s, "(v)iew, delete and change");
    s->SendKeys("qq");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(f.Read(common::kSiteFileName), SiteFile({added}));
}

TEST(AddSite, AnsweredNoStoresNothing) {
    Folder f;
    auto s = InAddDialog(f);
    // The second Enter at the end is an empty first exclusion, which gives a site without any.
    s->SendKeys("n\rh\r/\r/m\r1\r1\r1\rtrue\rtrue\r\r");
    ASSERT_SCREEN(*s, "all ok (y/n)?");
    // "x" is neither yes nor no and is taken as a no.
    s->SendKeys("x");
    ASSERT_SCREEN(*s, "(v)iew, delete and change");
    s->SendKeys("qq");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(f.Read(common::kSiteFileName), "");
}

}  // namespace
}  // namespace curatortest
