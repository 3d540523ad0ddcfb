// A site's robots.txt, read and applied.
#include "trawler/robots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/text.h"

namespace trawler {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One line "key: value" with its comment gone; false when it has no colon.
bool SplitLine(std::string_view line, std::string& key, std::string& value) {
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = common::UpperCase(Trim(line.substr(0, colon)));
    value = std::string(Trim(line.substr(colon + 1)));
    return true;
}

// The product name of a "User-agent" value: up to a blank or "/".
std::string AgentName(std::string_view value) {
    size_t end = 0;
    while (end < value.size() && !IsBlank(value[end]) && value[end] != '/') ++end;
    return common::UpperCase(value.substr(0, end));
}

// Seconds as written ("10", "0.5"), in milliseconds; 0 when it is none.
int DelayMs(const std::string& value) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) return 0;
    return static_cast<int>(std::lround(seconds * 1000));
}

// Does `pattern` ("*" any characters, a final "$" the end) match the
// start of `path`?
bool Matches(std::string_view pattern, std::string_view path) {
    const bool anchored = !pattern.empty() && pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);
    // Where the pattern matched so far may have reached in `path`.
    std::vector<bool> reach(path.size() + 1, false);
    reach[0] = true;
    for (char p : pattern) {
        std::vector<bool> next(path.size() + 1, false);
        if (p == '*') {
            bool any = false;
            for (size_t i = 0; i <= path.size(); ++i) {
                any = any || reach[i];
                next[i] = any;
            }
        } else {
            for (size_t i = 0; i < path.size(); ++i) next[i + 1] = reach[i] && path[i] == p;
        }
        reach = std::move(next);
    }
    if (anchored) return reach[path.size()];
    for (bool r : reach) {
        if (r) return true;
    }
    return false;
}

struct Group {
    std::vector<std::string> agents;
    std::vector<RobotsRule> rules;
    int crawlDelayMs = 0;
};

}  // namespace

RobotsRules ParseRobots(std::string_view text, std::string_view robotName) {
    std::vector<Group> groups;
    bool inAgents = false;  // the last line was a User-agent line
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string key, value;
        if (SplitLine(text.substr(start, end - start), key, value)) {
            if (key == "USER-AGENT") {
                if (!inAgents) groups.emplace_back();
                groups.back().agents.push_back(AgentName(value));
                inAgents = true;
            } else if (!groups.empty()) {
                inAgents = false;
                // An empty rule forbids and allows nothing.
                if ((key == "ALLOW" || key == "DISALLOW") && !value.empty())
                    groups.back().rules.push_back(RobotsRule{key == "ALLOW", value});
                if (key == "CRAWL-DELAY") groups.back().crawlDelayMs = DelayMs(value);
            }
        }
        start = end + 1;
    }
    // The groups naming this robot, all of them together; else those for "*".
    RobotsRules result;
    for (const std::string& wanted : {common::UpperCase(robotName), std::string("*")}) {
        bool found = false;
        for (const Group& g : groups) {
            bool named = false;
            for (const std::string& a : g.agents) named = named || a == wanted;
            if (!named) continue;
            found = true;
            result.rules.insert(result.rules.end(), g.rules.begin(), g.rules.end());
            result.crawlDelayMs = std::max(result.crawlDelayMs, g.crawlDelayMs);
        }
        if (found) break;
    }
    return result;
}

bool RobotsAllow(const RobotsRules& rules, std::string_view path) {
    if (path == "/robots.txt") return true;
    const RobotsRule* best = nullptr;
    for (const RobotsRule& rule : rules.rules) {
        if (!Matches(rule.pattern, path)) continue;
        if (best == nullptr || rule.pattern.size() > best->pattern.size() ||
            (rule.pattern.size() == best->pattern.size() && rule.allow))
            best = &rule;
    }
    return best == nullptr || best->allow;
}

}  // namespace trawler
