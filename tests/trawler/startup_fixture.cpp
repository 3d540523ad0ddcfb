// Robot folders for the start-up tests.
#include "tests/trawler/startup_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <regex>
#include <sstream>

#include "common/records.h"

namespace trawlertest {

using testsupport::PtyOptions;
using testsupport::PtySession;

// The declarations in the header give these constants external linkage; a const array at namespace
// scope would otherwise be private to this file and the tests could not link to it. Each string
// holds one character that takes three bytes in UTF-8 and one cell on the screen, so byte length
// and column count differ.
const char kTopLeft[] = "\u250c", kTopRight[] = "\u2510", kBottomLeft[] = "\u2514",
           kBottomRight[] = "\u2518", kHLine[] = "\u2500", kVLine[] = "\u2502",
           kTeeRight[] = "\u251c", kTeeLeft[] = "\u2524", kTeeDown[] = "\u252c",
           kTeeUp[] = "\u2534";

// The site dialog test expects these values row by row, so a change here must be made there as
// well.
common::SiteConfig MakeSite(const std::string& nickname, const std::string& server) {
    common::SiteConfig site;
    site.nickname = nickname;
    site.server = server;
    site.RemPath = "/index.html";
    site.LocalPath = "mirror";
    site.RecDepth = 0;
    site.MaxNrLinks = 30;
    site.MaxNrPics = 40;
    site.UseDBaseHTML = true;
    site.UseDBasePics = false;
    common::SetExclusionCount(site, 0);
    return site;
}

// PATH can be relative because Start runs the robot with this folder as its working directory. The
// settings file itself stays in the folder and not in the PATH folder.
RobotFolder::RobotFolder(const std::string& dataDir) : dataDir_(dataDir) {
    std::filesystem::create_directories(dir_ / dataDir_);
    WriteSettings("# robot settings\r\nPATH " + dataDir_ + "\r\n");
}

// With PATH "." the name is joined directly, which keeps a "./" out of paths that tests compare
// with the screen. With "data", an empty name gives a path ending in "data/", ready for a file
// name to be put behind it.
std::string RobotFolder::Data(const std::string& name) const {
    return dataDir_ == "." ? dir_ / name : dir_ / (dataDir_ + "/" + name);
}

// The text is the whole settings file, so a test that calls this again must bring its own PATH
// line.
void RobotFolder::WriteSettings(const std::string& text) {
    testsupport::WriteFile(dir_ / "Trawler.cfg", text);
}

// The records stand back to back with no header. An empty list still writes a file, which is a
// different case from a missing one.
void RobotFolder::WriteSites(const std::vector<common::SiteConfig>& sites) {
    std::string bytes;
    for (const common::SiteConfig& site : sites) {
        // A fresh zeroed buffer per site keeps bytes of the previous record out of this one.
        std::array<unsigned char, common::kSiteRecordSize> record{};
        common::EncodeSite(site, record);
        bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    testsupport::WriteFile(Data(common::kSiteFileName), bytes);
}

// Each file gets only its header record, so the database exists but holds no entries. Switching
// off one flag leaves that half of the pair missing.
void RobotFolder::WriteDatabase(const std::string& server, bool data, bool index) {
    if (data) {
        std::array<unsigned char, common::kDataRecordSize> record{};
        common::EncodeData(common::DataHeader(), record);
        testsupport::WriteFile(
            Data(server + ".dat"),
            std::string(reinterpret_cast<const char*>(record.data()), record.size()));
    }
    if (index) {
        std::array<unsigned char, common::kIndexRecordSize> record{};
        common::EncodeIndex(common::IndexHeader(), record);
        testsupport::WriteFile(
            Data(server + ".ndx"),
            std::string(reinterpret_cast<const char*>(record.data()), record.size()));
    }
}

// The database files are named after the server, so its field must be final before this call.
void RobotFolder::AddSites(const std::vector<common::SiteConfig>& sites) {
    WriteSites(sites);
    for (const common::SiteConfig& site : sites) WriteDatabase(site.server);
}

// The port is known only once the server runs. Tests therefore make the site with an empty server,
// fill it in from here and call AddSites last.
std::string RobotFolder::Serve() {
    if (!server_) {
        testsupport::WriteFile(dir_ / "www/index.html",
                               "<html><head><title>start</title></head>\n"
                               "<body><p>Nothing to follow here.</p></body></html>\n");
        server_ = std::make_unique<testsupport::HttpServer>(dir_ / "www");
        // Creating a link that already exists throws, so this must stay inside the first-call
        // branch.
        std::filesystem::create_symlink(testsupport::ProgramPath("pullpage"), Data("pullpage"));
    }
    return server_->HostPort();
}

// A working directory set by the caller is replaced. The session should be declared after the
// folder, so that it is destroyed first.
std::unique_ptr<PtySession> RobotFolder::Start(const std::vector<std::string>& args,
                                               PtyOptions options) {
    options.cwd = dir_.Path();
    return std::make_unique<PtySession>(testsupport::ProgramPath("trawler"), args, options);
}

std::string RobotFolder::Log(int n) const {
    return testsupport::ReadFile(Data("Trawler" + std::to_string(n) + ".log"));
}

bool RobotFolder::Flag(int n) const {
    return testsupport::Exists(Data("rbusy." + std::to_string(n)));
}

// Lines that break the format count as test failures and are left out of the result, so the
// messages after them move up.
std::vector<std::string> RobotFolder::LogMessages(int n) const {
    // Group 4 is the message; groups 1 to 3 are day, month and hour. "05.03 14:07:09 Trawler
    // ready." yields "ready.". An empty message still needs the blank after "Trawler".
    static const std::regex stamp(
        R"(^(0[1-9]|[12][0-9]|3[01])\.(0[1-9]|1[0-2]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] Trawler (.*)$)");
    std::vector<std::string> messages;
    const std::string log = Log(n);
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF: " << log.substr(start);
            break;
        }
        const std::string line = log.substr(start, end - start);
        std::smatch m;
        if (std::regex_match(line, m, stamp))
            messages.push_back(m[4]);
        else
            ADD_FAILURE() << "log line not in the log format: " << line;
        start = end + 2;
    }
    return messages;
}

// Tests rely on there being seven entries, on the positions 0 and 4, and on the empty last one.
std::vector<std::string> ClosingMessages(int got, int skipped, int failed) {
    return {"terminating program...",
            "no. objects got         : " + std::to_string(got),
            "no. objects already here: " + std::to_string(skipped),
            "no. objects failed      : " + std::to_string(failed),
            "ready. Thank you for using me.",
            "version: 0.75 early Beta end.",
            ""};
}

namespace {

struct Expected {
    int col, row;
    std::string text;
    int fg;
};

// Rows are given as at start-up. With a shift of 1, row 1 becomes 0, has left the screen and is
// skipped.
void ExpectAt(PtySession& s, const Expected& e, int shift) {
    const int row = e.row - shift;
    if (row < 1) return;
    // One cell at a time: a frame string holds multi-byte characters.
    std::string shown;
    int col = e.col;
    // The index moves by bytes and the column by characters: a corner followed by a line is six
    // bytes but two cells.
    for (size_t i = 0; i < e.text.size(); ++col) {
        size_t len = 1;
        const unsigned char c = e.text[i];
        // The lead byte of a UTF-8 character tells its length. Each test is only a lower bound, so
        // the largest must come first: 0xE2 fails the first, passes the second and gives 3.
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        const testsupport::CellInfo cell = s.Cell(col, row);
        shown += cell.ch;
        EXPECT_EQ(cell.fg, e.fg) << "colour at (" << col << ", " << row << ")";
        EXPECT_EQ(cell.bg, 1) << "background at (" << col << ", " << row << ")";
        i += len;
    }
    EXPECT_EQ(shown, e.text) << "at (" << e.col << ", " << row << ")";
}

std::string Repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// Rows 1 to 3 and 11 count from the top, the status rows from the bottom: with h = 25 the status
// title is on row 20. Columns 56, 62 and 74 are fixed, the rest follow w.
void ExpectFrame(PtySession& s, int h, int shift, const std::string& task, int w) {
    // The screen is drawn top down: the text a test waited for can stand
    // while the bottom rows are still on their way.
    if (h - shift >= 1) s.WaitForTextAt(w - 1, h - shift, kBottomRight);
    s.Settle(100);
    const std::string top = kTopLeft + Repeat(kHLine, w - 2) + kTopRight;
    const int blue = 9, yellow = 14;
    std::vector<Expected> cells = {
        {1, 1, top, blue},
        {1, 2, kVLine, blue},
        {w, 2, kVLine, blue},
        {1, 3, kBottomLeft + Repeat(kHLine, 1), blue},
        {3, 3, "Messages from Pullpage", yellow},
        {56, 3, "q=quit", yellow},
        {62, 3, Repeat(kHLine, w - 63) + kBottomRight, blue},
        {1, 11, kTopLeft + Repeat(kHLine, 1), blue},
        {3, 11, "Logfile", yellow},
        {11, 11, "Task ", yellow},
        {16, 11, task, yellow},
        {56, 11, "NDX-Cache status: ", yellow},
        {74, 11, "SAVE ", 10},
        {w - 1, 11, Repeat(kHLine, 1) + kTopRight, blue},
        {1, h - 5, kTeeRight + Repeat(kHLine, 1), blue},
        {3, h - 5, "Status", yellow},
        {9, h - 5, Repeat(kHLine, w - 22) + kTeeDown + kHLine, blue},
        {w - 11, h - 5, "Progress", yellow},
        {w - 3, h - 5, Repeat(kHLine, 3) + kTeeLeft, blue},
        {1, h, kBottomLeft + Repeat(kHLine, w - 15) + kTeeUp + Repeat(kHLine, 11) + kBottomRight,
         blue},
    };
    // Row h - 5 is left out because its ends are tees. Below it the divider at w - 13 joins the
    // tees above and below: column 67 for w = 80.
    for (int r = 12; r <= h - 1; ++r) {
        if (r == h - 5) continue;
        cells.push_back({1, r, kVLine, blue});
        cells.push_back({w, r, kVLine, blue});
        if (r > h - 5) cells.push_back({w - 13, r, kVLine, blue});
    }
    for (const Expected& e : cells) ExpectAt(s, e, shift);
    // The right corners of rows 3 and h stand in column w - 1, so the last cell of both rows stays
    // blank.
    if (3 - shift >= 1) {
        EXPECT_EQ(s.Cell(w, 3 - shift).ch, " ");
    }
    if (h - shift >= 1) {
        EXPECT_EQ(s.Cell(w, h - shift).ch, " ");
    }
}

}  // namespace trawlertest
