// The settings file: a table of file contents and the settings they give.
#include "common/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "tests/common/child.h"
#include "tests/support/fixtures.h"

namespace {

using common::ReadSettings;
using common::Settings;

// The settings of a file that must be readable.
Settings Read(const std::string& fileName) {
    // EXPECT is used because gtest's ASSERT macros can't return from a function that gives a
    // value. After a failure the settings still go back to the caller, so its own comparisons run
    // and may fail as well.
    Settings settings;
    const platform::RuntimeFailure failure = ReadSettings(settings, fileName);
    EXPECT_FALSE(failure) << fileName << ": " << failure.code;
    return settings;
}

// One row: the bytes of the file and the settings expected from it. A row whose file doesn't set a
// value expects the default, "." for the path and 'g' for either answer.
struct Case {
    std::string what;
    std::string file;
    // Blanks between the key and the path are dropped but a "=" is kept, so "PATH=/x" gives "=/x".
    // The value runs to the ";" or the end of the line, and a blank before the ";" stays: "/data ;
    // the data" gives "/data ".
    std::string PATH;
    // The character right behind the key is skipped, whatever it is, and the answer is the next
    // one that is not a blank. So "ANSWMAXLINKS=a" gives 'a' and "ANSWMAXLINKSab" gives 'b'. With
    // nothing left to take, the earlier answer stays.
    char links;
    char pics;
};

TEST(Settings, FileContents) {
    // The length is chosen for the 255-character limit of a line: "PATH " takes 5 and the value
    // 250, so "tail;c" falls off and exactly this string remains.
    const std::string longValue(250, 'v');
    // Keys are matched in capitals and anywhere in the line, unless "#" is its very first
    // character; a blank before the "#" makes it an ordinary line. One line can set several keys,
    // but an answer key standing before PATH in the same line is missed: "ANSWMAXPICS q PATH /p"
    // gives only the path. Tabs vanish even inside a value. In the row with 260 blanks the key
    // starts behind the cut, so the path stays ".".
    const std::vector<Case> cases = {
        {"empty file", "", ".", 'g', 'g'},
        {"all three, CR LF", "PATH /data\r\nANSWMAXLINKS a\r\nANSWMAXPICS q\r\n", "/data", 'a',
         'q'},
        {"all three, LF", "PATH /data\nANSWMAXLINKS a\nANSWMAXPICS q\n", "/data", 'a', 'q'},
        {"no line end at the end", "PATH /data", "/data", 'g', 'g'},
        {"comment line", "#PATH /x\r\n# ANSWMAXLINKS a\r\n", ".", 'g', 'g'},
        {"blank before #", " #PATH /x\r\n", "/x", 'g', 'g'},
        {"lower-case keys", "path /x\r\nanswmaxlinks a\r\n", ".", 'g', 'g'},
        {"later PATH wins", "PATH /a\r\nPATH /b\r\n", "/b", 'g', 'g'},
        {"later answer wins", "ANSWMAXPICS a\nANSWMAXPICS q\n", ".", 'g', 'q'},
        {"two blanks before the answer", "ANSWMAXPICS  a\r\n", ".", 'g', 'a'},
        {"tabs in a value", "PATH /da\tta\t\r\nANSWMAXLINKS \tx\r\n", "/data", 'x', 'g'},
        {"comment after ;", "PATH /data ; the data\r\nANSWMAXLINKS q;quit\r\n", "/data ", 'q', 'g'},
        {"= after PATH stays", "PATH=/x\r\n", "=/x", 'g', 'g'},
        {"= after an answer key goes", "ANSWMAXLINKS=a\r\n", ".", 'a', 'g'},
        {"answer glued to its key", "ANSWMAXLINKSab\r\n", ".", 'b', 'g'},
        {"answer key at the end keeps the answer", "ANSWMAXLINKS a\r\nANSWMAXLINKS\r\n", ".", 'a',
         'g'},
        {"key anywhere in the line", "set PATH /p\r\nmy ANSWMAXPICS z\r\n", "/p", 'g', 'z'},
        {"one line, three keys", "PATH /p ANSWMAXLINKS x ANSWMAXPICS y\r\n",
         "/p ANSWMAXLINKS x ANSWMAXPICS y", 'x', 'y'},
        {"answers before PATH are not seen", "ANSWMAXPICS q PATH /p\r\n", "/p", 'g', 'g'},
        {"unknown lines, and a key even behind ;", "HELLO\r\n\r\n;PATH\r\n", "", 'g', 'g'},
        {"line longer than 255", "PATH " + longValue + "tail;c\r\n", longValue, 'g', 'g'},
        {"key behind character 255", std::string(260, ' ') + "PATH /late\r\n", ".", 'g', 'g'},
        {"carriage return inside a line", "PATH /a\rrest\n", "/a", 'g', 'g'},
    };
    // Each row gets its own directory, so no row can read the file of the row before it. The row's
    // description goes into the message, since the line number of a failure is the same for all
    // rows.
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", c.file);
        Settings s = Read(dir / "Trawler.cfg");
        EXPECT_EQ(s.PATH, c.PATH) << c.what;
        EXPECT_EQ(s.ANSWMAXLINKS, c.links) << c.what;
        EXPECT_EQ(s.ANSWMAXPICS, c.pics) << c.what;
    }
}

TEST(Settings, SavePeriod) {
    // 5000 is the value without a usable SAVEPERIOD line. Zero, a negative number, a number with
    // letters behind it, no number and one too large for an int are all refused, not cut down to
    // something near: "2s" gives 5000, not 2. The last row finds the key behind a PATH value in
    // the same line.
    const std::pair<std::string, int> cases[] = {
        {"PATH /data\r\n", 5000},
        {"SAVEPERIOD 200\r\n", 200},
        {"SAVEPERIOD 200 ; for the tests\r\nPATH /d\r\n", 200},
        {"SAVEPERIOD 200\r\nSAVEPERIOD 50\n", 50},
        {"# SAVEPERIOD 200\r\n", 5000},
        {"SAVEPERIOD 0\r\n", 5000},
        {"SAVEPERIOD -5\r\n", 5000},
        {"SAVEPERIOD 2s\r\n", 5000},
        {"SAVEPERIOD\r\n", 5000},
        {"SAVEPERIOD 99999999999\r\n", 5000},
        {"PATH /p SAVEPERIOD 300\r\n", 300},
    };
    for (const auto& [file, period] : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", file);
        EXPECT_EQ(Read(dir / "Trawler.cfg").SAVEPERIOD, period) << file;
    }
}

TEST(Settings, PicturesDelayAndRobots) {
    using Exts = std::vector<std::string>;
    // A PICTURES line replaces this list and doesn't add to it: "PICTURES .png .webp" leaves no
    // .gif. A line without any extension, or with only a ";" behind the key, keeps the defaults,
    // so the list is never emptied that way.
    const Exts defaults = {".gif", ".jpg"};
    struct Newer {
        std::string file;
        Exts pictures;
        int delay;
        bool robots;
    };
    // ROBOTS takes its word in either case, and the last understood line wins. A word other than
    // on or off, such as "yes", doesn't switch it on. "DELAY 0" is a proper value here, unlike
    // "SAVEPERIOD 0" above.
    const Newer cases[] = {
        {"PATH /data\r\n", defaults, 0, false},
        {"PICTURES .gif .jpg .png .svg\r\n", {".gif", ".jpg", ".png", ".svg"}, 0, false},
        {"PICTURES  .png  .webp ; more later\r\n", {".png", ".webp"}, 0, false},
        {"PICTURES\r\n", defaults, 0, false},
        {"PICTURES ;\r\n", defaults, 0, false},
        {"# PICTURES .png\r\n", defaults, 0, false},
        {"DELAY 250\r\n", defaults, 250, false},
        {"DELAY 0\r\nDELAY x\r\n", defaults, 0, false},
        {"ROBOTS on\r\n", defaults, 0, true},
        {"ROBOTS ON ; please\r\n", defaults, 0, true},
        {"ROBOTS on\r\nROBOTS off\r\n", defaults, 0, false},
        {"ROBOTS yes\r\n", defaults, 0, false},
    };
    for (const Newer& c : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", c.file);
        const Settings s = Read(dir / "Trawler.cfg");
        EXPECT_EQ(s.PICTURES, c.pictures) << c.file;
        EXPECT_EQ(s.DELAY, c.delay) << c.file;
        EXPECT_EQ(s.ROBOTS, c.robots) << c.file;
    }
}

TEST(Settings, RequisitesFetcherAndConnections) {
    struct Later {
        std::string file;
        bool requisites;
        bool builtin;
        int connections;
    };
    // A refused value changes nothing: 17, 0 and "x" one after the other leave CONNECTIONS at its
    // default 1, while 16 is still taken. An unknown FETCHER word leaves FETCHER_BUILTIN false,
    // and "external" sets it back to false after "builtin".
    const Later cases[] = {
        {"PATH /data\r\n", false, false, 1},
        {"REQUISITES on\r\n", true, false, 1},
        {"REQUISITES off\r\n", false, false, 1},
        {"FETCHER builtin\r\n", false, true, 1},
        {"FETCHER Builtin ; in process\r\n", false, true, 1},
        {"FETCHER builtin\r\nFETCHER external\r\n", false, false, 1},
        {"FETCHER curl\r\n", false, false, 1},
        {"CONNECTIONS 4\r\n", false, false, 4},
        {"CONNECTIONS 16 ; most\r\n", false, false, 16},
        {"CONNECTIONS 17\r\nCONNECTIONS 0\r\nCONNECTIONS x\r\n", false, false, 1},
        {"# CONNECTIONS 8\r\n", false, false, 1},
    };
    for (const Later& c : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", c.file);
        const Settings s = Read(dir / "Trawler.cfg");
        EXPECT_EQ(s.REQUISITES, c.requisites) << c.file;
        EXPECT_EQ(s.FETCHER_BUILTIN, c.builtin) << c.file;
        EXPECT_EQ(s.CONNECTIONS, c.connections) << c.file;
    }
}

TEST(Settings, RetriesTimeoutMaxsizeAnyDocumentAndUpdate) {
    // The two switches have initializers so that rows about the numbers can leave them out. The
    // rows are filled by position, so a row that sets update must write any before it, and a new
    // field belongs at the end.
    struct Limits {
        std::string file;
        int retries;
        int timeout;
        long long maxSize;
        bool any = false;
        bool update = false;
    };
    // The size letters count in steps of 1024: "2k" is 2 * 1024 = 2048 and "3M" is 3 << 20 =
    // 3145728. 9999999999G would be about 1.07e19, more than a signed 64-bit number holds, and is
    // refused. "MAXSIZE 10" followed by "MAXSIZE 2x" shows that a refused line keeps the earlier
    // value and doesn't go back to the default 0.
    const Limits cases[] = {
        {"PATH /data\r\n", 0, 0, 0},
        {"RETRIES 3\r\nTIMEOUT 20 ; seconds\r\nMAXSIZE 5000\r\n", 3, 20, 5000},
        {"RETRIES 0\r\nRETRIES 100\r\n", 100, 0, 0},
        {"RETRIES 101\r\nRETRIES -1\r\nRETRIES two\r\n", 0, 0, 0},
        {"TIMEOUT 0\r\nTIMEOUT 1.5\r\nTIMEOUT 86401\r\n", 0, 0, 0},
        {"MAXSIZE 2k\r\n", 0, 0, 2048},
        {"MAXSIZE 3M\r\n", 0, 0, 3LL << 20},
        {"MAXSIZE 1G\r\n", 0, 0, 1LL << 30},
        {"MAXSIZE 0\r\nMAXSIZE 1T\r\nMAXSIZE M\r\nMAXSIZE 9999999999G\r\n", 0, 0, 0},
        {"MAXSIZE 10\r\nMAXSIZE 2x\r\n", 0, 0, 10},
        {"# RETRIES 2\r\n", 0, 0, 0},
        {"DOCUMENTS any\r\n", 0, 0, 0, true},
        {"DOCUMENTS ANY ; by the answer\r\n", 0, 0, 0, true},
        {"DOCUMENTS .html .php\r\n", 0, 0, 0, false},
        {"UPDATE on\r\n", 0, 0, 0, false, true},
        {"UPDATE ON ; keep it current\r\n", 0, 0, 0, false, true},
        {"UPDATE on\r\nUPDATE off\r\n", 0, 0, 0, false, false},
        {"# UPDATE on\r\nUPDATE yes\r\n", 0, 0, 0, false, false},
    };
    for (const Limits& c : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", c.file);
        const Settings s = Read(dir / "Trawler.cfg");
        EXPECT_EQ(s.RETRIES, c.retries) << c.file;
        EXPECT_EQ(s.TIMEOUT, c.timeout) << c.file;
        EXPECT_EQ(s.MAXSIZE, c.maxSize) << c.file;
        EXPECT_EQ(s.DOCUMENTS_ANY, c.any) << c.file;
        EXPECT_EQ(s.UPDATE, c.update) << c.file;
    }
}

TEST(Settings, DocumentsAndAbsolute) {
    using Exts = std::vector<std::string>;
    const Exts defaults = {".html", ".htm"};
    struct Documents {
        std::string file;
        Exts documents;
        bool any;
        bool absolute;
    };
    // The word "any" sets a flag beside the list and leaves the list alone, so ".php" and then
    // "any" gives both. A later list clears the flag again. The word counts only when it stands
    // alone: in ".php any" it becomes a plain list entry and the flag stays false.
    const Documents cases[] = {
        {"PATH /data\r\n", defaults, false, false},
        {"DOCUMENTS .html .php .asp\r\n", {".html", ".php", ".asp"}, false, false},
        {"DOCUMENTS  .shtml ; and more later\r\n", {".shtml"}, false, false},
        {"DOCUMENTS\r\n", defaults, false, false},
        {"DOCUMENTS any\r\n", defaults, true, false},
        {"DOCUMENTS ANY ; every link\r\n", defaults, true, false},
        {"DOCUMENTS any\r\nDOCUMENTS .php\r\n", {".php"}, false, false},
        {"DOCUMENTS .php\r\nDOCUMENTS any\r\n", {".php"}, true, false},
        {"DOCUMENTS .php any\r\n", {".php", "any"}, false, false},
        {"# DOCUMENTS any\r\n", defaults, false, false},
        {"ABSOLUTE on\r\n", defaults, false, true},
        {"ABSOLUTE On ; own server\r\n", defaults, false, true},
        {"ABSOLUTE on\r\nABSOLUTE off\r\n", defaults, false, false},
        {"ABSOLUTE yes\r\n", defaults, false, false},
    };
    for (const Documents& c : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", c.file);
        const Settings s = Read(dir / "Trawler.cfg");
        EXPECT_EQ(s.DOCUMENTS, c.documents) << c.file;
        EXPECT_EQ(s.DOCUMENTS_ANY, c.any) << c.file;
        EXPECT_EQ(s.ABSOLUTE, c.absolute) << c.file;
    }
}

TEST(Settings, ConvertIsASwitch) {
    // Only on and off are understood, in either case. Any other word leaves the switch as it was,
    // which is false here.
    const std::pair<std::string, bool> cases[] = {
        {"PATH /data\r\n", false},
        {"CONVERT on\r\n", true},
        {"CONVERT ON ; for the disk\r\n", true},
        {"CONVERT on\r\nCONVERT off\r\n", false},
        {"CONVERT yes\r\n", false},
        {"# CONVERT on\r\n", false},
    };
    for (const auto& [file, convert] : cases) {
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "Trawler.cfg", file);
        EXPECT_EQ(Read(dir / "Trawler.cfg").CONVERT, convert) << file;
    }
}

TEST(Settings, NameIsFoundWhateverItsCase) {
    testsupport::TempDir dir;
    // The file is stored in capitals and asked for in mixed case. On a file system that tells the
    // two apart, this passes only if the reader looks for the existing spelling.
    testsupport::WriteFile(dir / "TRAWLER.CFG", "PATH /upper\r\n");
    EXPECT_EQ(Read(dir / "Trawler.cfg").PATH, "/upper");
}

// The caller ends with the report it is handed; the settings stay as they
// were.
TEST(Settings, UnreadableFileAnswersTheRuntimeErrorReport) {
    struct Failure {
        std::string setup;
        int code;
        std::string hint;
    };
    // Only the missing file gets this hint. With a directory of that name in the way, creating the
    // file would not work, so that row expects an empty hint.
    const std::string createHint =
        "Create it here with a line \"PATH <folder of the data files>\" (see trawler(1)).";
    for (const Failure& f : {Failure{"missing", 2, createHint}, Failure{"directory", 5, ""}}) {
        testsupport::TempDir dir;
        // Writing a file below Trawler.cfg makes Trawler.cfg itself a directory: the name exists
        // but can't be read as a file. For "missing" nothing is created at all.
        if (f.setup == "directory") testsupport::WriteFile(dir / "Trawler.cfg/inside", "");
        Settings settings;
        // The value differs from the default ".", so the last check can tell untouched settings
        // from settings that were reset before the read failed.
        settings.PATH = "/before";
        // ReadSettings is called directly because Read above counts a failure as a test error.
        const platform::RuntimeFailure failure = ReadSettings(settings, dir / "Trawler.cfg");
        EXPECT_EQ(failure.code, f.code) << f.setup;
        EXPECT_EQ(failure.file, dir / "Trawler.cfg") << f.setup;
        EXPECT_EQ(failure.hint, f.hint) << f.setup;
        EXPECT_EQ(settings.PATH, "/before") << f.setup;
    }
}

}  // namespace
