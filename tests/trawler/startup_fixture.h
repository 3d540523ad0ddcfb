// A robot folder for end-to-end runs of the start-up: settings, site
// configuration file and empty database pairs written byte by byte in a
// fresh temporary folder, and the robot started in it under a
// pseudo-terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/siteconfig.h"
#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"

namespace trawlertest {

constexpr int kWait = 10000;  // generous limit for anything to show
// A run that ends without EndRun leaves the frame's bottom row as the last
// one written; the terminal's cursor then goes below it, which scrolls the
// screen up by one row.
constexpr int kExitScroll = 1;

// A site with a small start document and no further references.
common::SiteConfig MakeSite(const std::string& nickname, const std::string& server);

// The frame's characters as the terminal shows them.
extern const char kTopLeft[], kTopRight[], kBottomLeft[], kBottomRight[], kHLine[], kVLine[],
    kTeeRight[], kTeeLeft[], kTeeDown[], kTeeUp[];

class RobotFolder {
  public:
    // `dataDir` is the PATH of the settings file, relative to the folder.
    explicit RobotFolder(const std::string& dataDir = ".");

    const std::string& Path() const { return dir_.Path(); }
    std::string Data(const std::string& name) const;  // a file in the PATH folder

    void WriteSettings(const std::string& text);
    void WriteSites(const std::vector<common::SiteConfig>& sites);
    void WriteDatabase(const std::string& server, bool data = true, bool index = true);
    // Sites and databases in one go.
    void AddSites(const std::vector<common::SiteConfig>& sites);

    // A local web server with a start document, and the fetcher beside
    // the data, for runs that get past the confirmation.
    std::string Serve();  // the server field for sites: "127.0.0.1:<port>"
    testsupport::HttpServer& Server() { return *server_; }  // after Serve()

    std::unique_ptr<testsupport::PtySession> Start(const std::vector<std::string>& args,
                                                   testsupport::PtyOptions options = {});

    std::string Log(int n) const;                       // the log file of instance n
    bool Flag(int n) const;                             // busy flag n present
    std::vector<std::string> LogMessages(int n) const;  // messages, stamp checked

  private:
    testsupport::TempDir dir_;
    std::string dataDir_;
    std::unique_ptr<testsupport::HttpServer> server_;
};

// The closing lines of a run with the given counts.
std::vector<std::string> ClosingMessages(int got = 0, int skipped = 0, int failed = 0);

// Checks the frame, its titles and its fields for a screen of `w` x `h`,
// drawn `shift` rows higher than at start-up (1 after the run's end).
void ExpectFrame(testsupport::PtySession& s, int h, int shift = 0, const std::string& task = "1",
                 int w = 80);

}  // namespace trawlertest
