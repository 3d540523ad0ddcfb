// Robot folders for end-to-end crawls: a web site served from its own
// temporary folder over HTTP on 127.0.0.1, and a robot folder holding the
// settings, the site configuration, an empty database pair and the
// fetcher, where `trawler` runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/siteconfig.h"
#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

namespace crawltest {

constexpr int kWait = 15000;
constexpr char kNick[] = "site";
// A settings line for runs that wait for the index writer's save.
constexpr char kShortSavePeriod[] = "SAVEPERIOD 200\r\n";

using Files = std::map<std::string, std::string>;  // web path -> bytes

// A picture's bytes: binary, and different for every name.
std::string PictureBytes(const std::string& name);

class CrawlFolder {
  public:
    // Serves `files`; the site reads RemPath "/index.html" into "mirror".
    explicit CrawlFolder(const Files& files);

    common::SiteConfig& Site() { return site_; }
    testsupport::HttpServer& Server() { return *server_; }
    const std::string& Path() const { return robot_.Path(); }
    // The folder the site is served from, to change it between runs.
    const std::string& WebRoot() const { return web_.Path(); }
    std::string Mirror() const { return robot_ / "mirror"; }

    // Writes settings, site file and (unless it exists) the database pair.
    void Prepare(const std::string& extraSettings = "");
    // `trawler -u site` with `keys` on its standard input, to its end.
    testsupport::RunResult RunUnattended(const std::string& keys = "");
    std::unique_ptr<testsupport::PtySession> Start(const std::vector<std::string>& args);

    // Every file below the mirror, relative, "/" separated.
    std::vector<std::string> MirrorFiles() const;
    // Every entry of the robot folder (to see nothing landed beside it).
    std::vector<std::string> RobotEntries() const;
    std::vector<common::DataRecord> DataRecords() const;
    std::vector<common::IndexRecord> IndexRecords() const;
    std::vector<std::string> LogMessages() const;  // of instance 1, stamps checked
    // The same without the index writer's lines, which come whenever its
    // period passes: for comparing the logs of two runs.
    std::vector<std::string> CrawlLogMessages() const;
    const Files& Served() const { return files_; }
    // Serves `bytes` at web path `path` from now on.
    void Serve(const std::string& path, const std::string& bytes);

  private:
    Files files_;
    testsupport::TempDir web_;
    testsupport::TempDir robot_;
    std::unique_ptr<testsupport::HttpServer> server_;
    common::SiteConfig site_;
};

// True when `want` occurs in `have` in this order (other lines between).
bool InOrder(const std::vector<std::string>& have, const std::vector<std::string>& want,
             std::string* missing);

}  // namespace crawltest
