// Reading a fetched file for the scanner, and reporting what a scan found.
#include "trawler/scanreport.h"

#include <cstdio>
#include <utility>

#include "platform/console.h"
#include "trawler/log.h"
#include "trawler/stylesheet.h"

namespace trawler {

// Turns the bytes of a fetched file into a list of references and tells the user about each
// reference the scan met. The three scans share one path: ReadDocument loads the file, an Extract
// function works on the bytes, ReportFound announces the findings, and the reference list goes
// back to the caller. The settings that hold for the whole run come in as the SiteRefs built here.
SiteRefs RunSiteRefs(const RunConfig& config) {
    return SiteRefs{config.documentExts, config.anyDocument,
                    config.absoluteRefs ? config.server : ""};
}

std::string ReadDocument(const std::string& fileName) {
    std::string bytes;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    // An unopened file and an empty one give the same empty string, so a caller cannot tell them
    // apart.
    if (file == nullptr) return bytes;
    // A file of 150000 bytes arrives in pieces of 65536, 65536 and 18928 bytes; the read that
    // brings 0 ends the loop.
    char piece[1 << 16];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
    std::fclose(file);
    return bytes;
}

void ReportFound(RunLog& log, const std::vector<FoundRef>& found) {
    for (const FoundRef& ref : found) {
        // The robots rule is tested first, so a reference that also carries an exclusion is
        // reported with the robots.txt reason alone.
        if (ref.byRobots) {
            con::WriteLn("NOT getting: " + ref.path);
            con::WriteLn("because the site's robots.txt asks so.");
            log.Write("NOT getting " + ref.path + " because the site's robots.txt asks so.");
        } else if (ref.exclusion == 0) {
            ShowAndLog(log, "found ref: " + ref.path);
        } else {
            con::WriteLn("NOT getting: " + ref.path);
            con::WriteLn("because you told me so.");
            log.Write("NOT getting " + ref.path + " because you told me so.");
        }
    }
}

RefList ScanDocRefs(RunLog& log, const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet, const RobotsRules* robots, Requisites requisites,
                    const SiteRefs& site) {
    ScanResult result =
        ExtractDocRefs(ReadDocument(fileName), docPath, doNotGet, robots, requisites, site);
    ReportFound(log, result.found);
    // A member of a local is not moved by a plain return, so without the move the whole list would
    // be copied.
    return std::move(result.refs);
}

RefList ScanPicRefs(RunLog& log, const std::string& fileName, const std::string& docPath,
                    const ExclusionList& doNotGet, const std::vector<std::string>& pictureExts,
                    const RobotsRules* robots, Requisites requisites, const SiteRefs& site) {
    ScanResult result = ExtractPicRefs(ReadDocument(fileName), docPath, doNotGet, pictureExts,
                                       robots, requisites, site);
    ReportFound(log, result.found);
    return std::move(result.refs);
}

RefList ScanCssRefs(RunLog& log, const std::string& fileName, const std::string& sheetPath,
                    const ExclusionList& doNotGet, const RobotsRules* robots,
                    std::string_view ownServer) {
    ScanResult result =
        ExtractCssRefs(ReadDocument(fileName), sheetPath, doNotGet, robots, ownServer);
    ReportFound(log, result.found);
    return std::move(result.refs);
}

}  // namespace trawler
