// The settings lines the robot does not understand: a table of lines and
// what is said about each.
#include "common/settingscheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the MAXSIZE rows at the end of the table, so a change of the wording is made once.
const std::string kMaxSizeTakes =
    "MAXSIZE takes a number of bytes above 0, with k, M or G after it for kilo-, mega-, gigabytes";

// One line of a settings file, without its line end, and the reason expected for it.
struct LineCase {
    std::string line;
    std::string why;  // empty: nothing to say
};

TEST(SettingsCheck, EachLineAlone) {
    // The check is stricter than the reader: "set PATH /p" gives the reader a path but is reported
    // here, since a key belongs at the start of the line. "PATH=/x" is reported while
    // "ANSWMAXLINKS=g" is not, because the reader keeps the "=" in a path and skips it before an
    // answer. Numbers too long for an int get the same reason as those just out of range.
    // 4294967297 is 2^32 + 1 and would turn into 1 if it were held in 32 bits; the row makes sure
    // that it is refused.
    const std::vector<LineCase> cases = {
        // Understood as written.
        {"", ""},
        {"   \t", ""},
        {"# UPDATE on", ""},
        {"; a note", ""},
        {"PATH /data", ""},
        {"PATH /data ; where the files are", ""},
        {"\tPATH /data", ""},
        {"ANSWMAXLINKS a", ""},
        {"ANSWMAXPICS Q", ""},
        {"ANSWMAXLINKS=g", ""},
        {"SAVEPERIOD 200", ""},
        {"PICTURES .gif .png", ""},
        {"DELAY 0", ""},
        {"DELAY 250 ; be kind", ""},
        {"ROBOTS on", ""},
        {"REQUISITES OFF", ""},
        {"FETCHER builtin", ""},
        {"FETCHER external", ""},
        {"CONNECTIONS 1", ""},
        {"CONNECTIONS 16", ""},
        {"DOCUMENTS any", ""},
        {"DOCUMENTS .html .php", ""},
        {"ABSOLUTE on", ""},
        {"RETRIES 0", ""},
        {"TIMEOUT 30", ""},
        {"RETRIES 100", ""},
        {"TIMEOUT 86400", ""},
        {"MAXSIZE 1", ""},
        {"MAXSIZE 512k", ""},
        {"MAXSIZE 512K", ""},
        {"MAXSIZE 20M", ""},
        {"MAXSIZE 2G", ""},
        // Keys the robot does not know.
        {"UPDATE on", ""},
        {"REFRESH on", "unknown key REFRESH"},
        {"CONVERT on", ""},
        {"PATHS /data", "unknown key PATHS"},
        {"path /data", "keys are written in capitals: PATH"},
        {"set PATH /p", "unknown key set"},
        {" #PATH /x", "no key at its start"},
        {"-- a note", "no key at its start"},
        {";PATH", "a key behind \";\" still counts; begin the line with \"#\""},
        // Values outside what the key takes.
        {"PATH", "PATH without a value"},
        {"PATH=/x", "PATH takes a blank, not \"=\", between the key and its value"},
        {"ANSWMAXLINKS", "ANSWMAXLINKS without a value"},
        {"ANSWMAXPICS x", "ANSWMAXPICS takes g, a or q"},
        {"SAVEPERIOD 0", "SAVEPERIOD takes a whole number of milliseconds above 0"},
        {"SAVEPERIOD soon", "SAVEPERIOD takes a whole number of milliseconds above 0"},
        {"DELAY -5", "DELAY takes a whole number of milliseconds"},
        {"ROBOTS yes", "ROBOTS takes on or off"},
        {"REQUISITES", "REQUISITES without a value"},
        {"FETCHER curl", "FETCHER takes external or builtin"},
        {"CONNECTIONS 0", "CONNECTIONS takes a whole number from 1 to 16"},
        {"CONNECTIONS 17", "CONNECTIONS takes a whole number from 1 to 16"},
        {"CONNECTIONS 99999999999999999999", "CONNECTIONS takes a whole number from 1 to 16"},
        {"ABSOLUTE 1", "ABSOLUTE takes on or off"},
        {"RETRIES -1", "RETRIES takes a whole number from 0 to 100"},
        {"RETRIES 101", "RETRIES takes a whole number from 0 to 100"},
        {"TIMEOUT 0", "TIMEOUT takes a whole number of seconds from 1 to 86400"},
        {"TIMEOUT 86401", "TIMEOUT takes a whole number of seconds from 1 to 86400"},
        {"MAXSIZE 0", kMaxSizeTakes},
        {"MAXSIZE 1.5M", kMaxSizeTakes},
        {"MAXSIZE 20m", kMaxSizeTakes},
        {"MAXSIZE 4294967297G", kMaxSizeTakes},
    };
    for (const LineCase& c : cases) {
        // The line is the whole file here, which is why a reported problem must carry line number
        // 1.
        const std::vector<common::SettingsProblem> problems =
            common::CheckSettings(c.line + "\r\n");
        if (c.why.empty()) {
            // gtest evaluates the streamed message only when the check fails, so problems[0] is
            // not touched while the list is empty.
            EXPECT_TRUE(problems.empty()) << c.line << ": " << problems[0].why;
            continue;
        }
        // This must be an ASSERT: the checks below index problems[0], which an empty list doesn't
        // have. It ends the test, so the rows after a failing one are not run.
        ASSERT_EQ(problems.size(), 1u) << c.line;
        EXPECT_EQ(problems[0].why, c.why) << c.line;
        EXPECT_EQ(problems[0].line, 1) << c.line;
        // The reported text is the line as written, with its comment part but without the CR LF
        // added above.
        EXPECT_EQ(problems[0].text, c.line);
    }
}

// Lines are numbered as the reader counts them, and a warned line gives
// the settings it gave before.
TEST(SettingsCheck, WholeFileNumbersItsLinesAndKeepsTheSettings) {
    const std::string text =
        std::string("# data\r\nPATH /d\r\nREFRESH on\nCONNECTIONS 40\r\n\r\nANSWMAXLINKS x\r\n") +
        "HELLO " + std::string(300, 'x') + "\r\n";
    const common::SettingsReading reading = common::ReadSettingsText(text);
    // The checks below index up to problems[3], so a shorter list has to stop the test here.
    ASSERT_EQ(reading.problems.size(), 4u);
    EXPECT_EQ(reading.problems[0].line, 3);
    EXPECT_EQ(reading.problems[1].line, 4);
    EXPECT_EQ(reading.problems[2].line, 6);
    EXPECT_EQ(reading.problems[3].line, 7);
    EXPECT_EQ(reading.problems[3].text.size(), 255u);  // cut as the reader cuts it
    EXPECT_EQ(reading.problems[3].why, "unknown key HELLO");
    EXPECT_EQ(common::ProblemLine(reading.problems[0]),
              "Trawler.cfg line 3 not understood (unknown key REFRESH): REFRESH on");
    EXPECT_EQ(reading.settings.PATH, "/d");
    // A problem doesn't decide whether the value is used. 40 connections are refused and the
    // default 1 stays, but the answer 'x' is stored although it was reported too.
    EXPECT_EQ(reading.settings.CONNECTIONS, 1);
    EXPECT_EQ(reading.settings.ANSWMAXLINKS, 'x');
}

}  // namespace
