// Shared pieces of the curator tests: crafted database pairs and site
// files, and a curator session under the pseudo-terminal in a fresh folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/siteconfig.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty.h"

namespace curatortest {

using common::DataRecord;
using common::IndexRecord;

// A data entry of server "srv" with the robot's date (1996-0-0).
DataRecord Dat(const std::string& path, const std::string& server = "srv");
IndexRecord Ndx(const std::string& path, int32_t datPos);

// Whole files: the header record followed by the entries.
std::string DatFile(const std::vector<DataRecord>& entries);
std::string NdxFile(const std::vector<IndexRecord>& entries);
// An aligned pair: entry i of both files for paths[i-1].
std::vector<DataRecord> DatEntries(const std::vector<std::string>& paths);
std::vector<IndexRecord> NdxEntries(const std::vector<std::string>& paths);
// "/p1.html" .. "/pN.html".
std::vector<std::string> Paths(int n);

std::string SiteBytes(const common::SiteConfig& site);
std::string SiteFile(const std::vector<common::SiteConfig>& sites);
common::SiteConfig Site(const std::string& nickname, const std::string& server,
                        std::vector<std::string> exclusions = {});

// A fresh folder with "Trawler.cfg" (PATH .) and an empty site file.
class Folder {
  public:
    Folder();
    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::string& Path() const { return dir_.Path(); }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    void WritePair(const std::string& base, const std::vector<DataRecord>& dat,
                   const std::vector<IndexRecord>& ndx) const;

  private:
    testsupport::TempDir dir_;
};

std::unique_ptr<testsupport::PtySession> StartCurator(const Folder& folder,
                                                      const std::vector<std::string>& args = {},
                                                      bool keysThroughPipe = false);

// Starts curator and goes past the banner into the database menu; the
// folder holds robot.dat and robot.ndx.
std::unique_ptr<testsupport::PtySession> StartInDatabaseMenu(const Folder& folder);

// Runs curator with its output not on a terminal: every line it writes
// comes out as a plain line, so lines that a screen shows only for a
// moment can be checked. `keys` are its whole keyboard input. A
// `fileSizeLimit` above 0 lets no file grow past that many bytes: a write
// beyond it fails as on a disk that takes no more.
struct Transcript {
    std::string text;
    int exitCode = -1;
};
Transcript RunPlain(const Folder& folder, const std::vector<std::string>& args,
                    const std::string& keys, long long fileSizeLimit = 0);

// Waits for `text`; on failure the screen goes into the test's message.
#define EXPECT_SCREEN(session, text)                                                     \
    EXPECT_TRUE((session).WaitForText(text, 10000)) << "waiting for: " << (text) << "\n" \
                                                    << (session).Dump()
#define ASSERT_SCREEN(session, text)                                                     \
    ASSERT_TRUE((session).WaitForText(text, 10000)) << "waiting for: " << (text) << "\n" \
                                                    << (session).Dump()

}  // namespace curatortest
