// The scans of fetched files: each reads the file, runs the scan on its
// bytes and reports what the scan gave back, in the order the scan met
// it: each reference kept ("found ref: ...") in the current window and in
// the log, each one left out ("NOT getting: ...") with its reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "trawler/references.h"
#include "trawler/robots.h"
#include "trawler/scanner.h"
#include "trawler/state.h"

namespace trawler {

// The whole file (nothing when it cannot be read).
std::string ReadDocument(const std::string& fileName);

// What the run's settings change in every scan: DOCUMENTS and ABSOLUTE.
SiteRefs RunSiteRefs(const RunConfig& config);

// The report of one scan, each reference and exclusion announced in the
// current window and in `log`.
void ReportFound(RunLog& log, const std::vector<FoundRef>& found);

// The document scans on the fetched file `fileName`. A file that cannot
// be read yields no references (and still the background entry of the
// pictures).
RefList ScanDocRefs(RunLog& log, const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet, const RobotsRules* robots = nullptr,
                    Requisites requisites = Requisites::Off, const SiteRefs& site = {});
RefList ScanPicRefs(RunLog& log, const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet,
                    const std::vector<std::string>& pictureExts = DefaultPictureExtensions(),
                    const RobotsRules* robots = nullptr, Requisites requisites = Requisites::Off,
                    const SiteRefs& site = {});

// The stylesheet scan on the fetched file `fileName`.
RefList ScanCssRefs(RunLog& log, const std::string& fileName, const std::string& sheetPath,
                    const ExclusionList& doNotGet, const RobotsRules* robots = nullptr,
                    std::string_view ownServer = {});

}  // namespace trawler
