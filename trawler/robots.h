// A site's wishes about robots, from its "/robots.txt": which paths this
// robot may fetch and how long it should pause between requests.
//
// The file is read the way the robots exclusion standard has it: groups
// of "User-agent" lines with their "Allow" and "Disallow" rules; the groups
// naming this robot ("trawler", any letter case) apply, else those for
// "*", else nothing is forbidden. Of the rules that match a path the
// longest wins, "Allow" when an "Allow" and a "Disallow" are equally long;
// "*" in a rule stands for any characters and a final "$" for the end of
// the path. "Crawl-delay" (seconds) of the applying groups gives the pause.
//
// ParseRobots is a pure function on the file's bytes; RobotsAllow on the
// result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trawler {

struct RobotsRule {
    bool allow = false;
    std::string pattern;
};

struct RobotsRules {
    std::vector<RobotsRule> rules;  // of the applying groups, in file order
    int crawlDelayMs = 0;           // 0 when the groups ask for none
};

constexpr char kRobotName[] = "trawler";

RobotsRules ParseRobots(std::string_view text, std::string_view robotName = kRobotName);

// True when `path` (from "/", query included) may be fetched.
bool RobotsAllow(const RobotsRules& rules, std::string_view path);

}  // namespace trawler
