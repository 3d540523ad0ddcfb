// The robots.txt reader: which group applies, which rule wins, the pause.
#include "trawler/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawler {
namespace {

TEST(Robots, RulesOfTheApplyingGroup) {
    const std::string file =
        "# the site's wishes\r\n"
        "User-agent: *\r\n"
        "Disallow: /\r\n"
        "\r\n"
        "User-agent: other\r\n"
        "User-agent: Trawler/2.0\r\n"
        "Disallow: /private/\r\n"
        "Allow: /private/open.html   # this one is fine\r\n"
        "Disallow: /*.cgi$\r\n"
        "Disallow: /tmp\r\n"
        "Crawl-delay: 1.5\r\n"
        "User-agent: third\r\n"
        "Disallow: /third/\r\n"
        "User-agent: TRAWLER\r\n"
        "Allow: /tmp/keep\r\n"
        "Disallow:\r\n";
    const RobotsRules rules = ParseRobots(file);
    EXPECT_EQ(rules.crawlDelayMs, 1500);
    const std::pair<std::string, bool> cases[] = {
        {"/index.html", true},  // no rule matches
        {"/private/", false},
        {"/private/a.html", false},
        {"/private/open.html", true},   // the longer Allow wins
        {"/private/open.html2", true},  // a rule matches the start of a path
        {"/PRIVATE/a.html", true},      // paths keep their letter case
        {"/run.cgi", false},            // "*" and "$"
        {"/a/b/run.cgi", false},
        {"/run.cgi?x=1", true},  // "$" is the end of the path
        {"/tmp", false},
        {"/tmpfile.html", false},
        {"/tmp/keep/x.gif", true},  // from the second group for this robot
        {"/third/x.html", true},    // another robot's group
        {"/robots.txt", true},
    };
    for (const auto& [path, allowed] : cases) EXPECT_EQ(RobotsAllow(rules, path), allowed) << path;
}

TEST(Robots, WhichGroupApplies) {
    struct Case {
        std::string file;
        std::string path;
        bool allowed;
        int delayMs;
    };
    const Case cases[] = {
        {"", "/a.html", true, 0},
        {"User-agent: *\nDisallow: /a\n", "/a.html", false, 0},
        {"User-agent: *\nDisallow: /a\nUser-agent: trawler\nDisallow:\n", "/a.html", true, 0},
        {"User-agent: other\nDisallow: /\n", "/a.html", true, 0},
        {"Disallow: /\nUser-agent: *\nAllow: /\n", "/a.html", true, 0},  // rule before any group
        {"user-agent:*\ndisallow:/a\ncrawl-delay: 2\n", "/a.html", false, 2000},
        {"User-agent: *\nDisallow: /a\nAllow: /a\n", "/a.html", true, 0},  // equal length: Allow
        {"User-agent: *\nCrawl-delay: soon\nDisallow: /*\n", "/a.html", false, 0},
        {"User-agent: trawlerx\nDisallow: /\n", "/a.html", true, 0},
        {"<html>not a robots file</html>\n", "/a.html", true, 0},
    };
    for (const Case& c : cases) {
        const RobotsRules rules = ParseRobots(c.file);
        EXPECT_EQ(RobotsAllow(rules, c.path), c.allowed) << c.file;
        EXPECT_EQ(rules.crawlDelayMs, c.delayMs) << c.file;
    }
}

}  // namespace
}  // namespace trawler
