// Which settings lines the robot does not understand.
#include "common/settingscheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "common/text.h"
#include "platform/longoptions.h"

namespace common {
namespace {

// A whole number of decimal digits alone, within `most`.
bool WholeNumber(std::string_view value, long long least, long long most) {
    // An empty value and a sign are refused before the conversion: std::all_of is true for an
    // empty text, and from_chars would take a "-".
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return false;
    long long n = 0;
    // A number too large for 64 bits comes back as an error, not as a wrapped value, so it is
    // refused like one outside `least` to `most`.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    return error == std::errc() && end == value.data() + value.size() && n >= least && n <= most;
}

// Both sides go through UpperCase, so "On" and "ON" match "on".
bool OneOf(std::string_view value, std::initializer_list<std::string_view> words) {
    const std::string upper = UpperCase(value);
    return std::any_of(words.begin(), words.end(),
                       [&upper](std::string_view w) { return UpperCase(w) == upper; });
}

// The limits the reader keeps to.
constexpr int kMostRetries = kMaxRetries;
constexpr int kMostTimeout = kMaxTimeout;

// Only whether the text parses counts here; the number of bytes is dropped.
bool Size(std::string_view value) {
    long long bytes = 0;
    return platform::ParseByteSize(value, bytes);
}

// What a key takes: empty when `value` (blanks before a comment left out)
// is fine, else what the key wants.
using Check = std::string (*)(std::string_view value);

struct Key {
    std::string_view name;
    Check check;
    // Characters after the key that the reader drops with it: the answer
    // keys take the key and one more.
    size_t extra = 0;
};

// LineProblem ends the key at the first character that KeyCharacter refuses, so in "PATH=dir" the
// text behind the key starts with "=".
std::string AnyText(std::string_view value) {
    if (value.starts_with("=")) return "a blank, not \"=\", between the key and its value";
    return "";
}

// Only the first character counts, in either case: "Quit" passes as "q", "x" is refused.
std::string Answer(std::string_view value) {
    return OneOf(value.substr(0, 1), {"g", "a", "q"}) ? "" : "g, a or q";
}

std::string Period(std::string_view value) {
    return WholeNumber(value, 1, std::numeric_limits<int>::max())
               ? ""
               : "a whole number of milliseconds above 0";
}

// Unlike Period this takes 0, which is the default DELAY and asks for no pause.
std::string Pause(std::string_view value) {
    return WholeNumber(value, 0, std::numeric_limits<int>::max())
               ? ""
               : "a whole number of milliseconds";
}

// A list of endings has no wrong form; LineProblem reports a line without any before the check is
// called.
std::string Words(std::string_view) { return ""; }

std::string Switch(std::string_view value) {
    return OneOf(value, {"on", "off"}) ? "" : "on or off";
}

std::string Fetcher(std::string_view value) {
    return OneOf(value, {"external", "builtin"}) ? "" : "external or builtin";
}

std::string Connections(std::string_view value) {
    return WholeNumber(value, 1, kMaxConnections)
               ? ""
               : "a whole number from 1 to " + std::to_string(kMaxConnections);
}

std::string Retries(std::string_view value) {
    return WholeNumber(value, 0, kMostRetries)
               ? ""
               : "a whole number from 0 to " + std::to_string(kMostRetries);
}

// 0 is refused although it is the default; leaving the line out keeps it.
std::string Timeout(std::string_view value) {
    return WholeNumber(value, 1, kMostTimeout)
               ? ""
               : "a whole number of seconds from 1 to " + std::to_string(kMostTimeout);
}

std::string MaxSize(std::string_view value) {
    return Size(value) ? ""
                       : "a number of bytes above 0, with k, M or G after it for kilo-, mega-, "
                         "gigabytes";
}

// FindKey compares whole names, so the order is free. A key that the reader takes needs an entry
// here as well, or its lines are reported as unknown.
constexpr std::array kKeys = {
    Key{"PATH", AnyText},          Key{"ANSWMAXLINKS", Answer, 1},
    Key{"ANSWMAXPICS", Answer, 1}, Key{"SAVEPERIOD", Period},
    Key{"PICTURES", Words},        Key{"DELAY", Pause},
    Key{"ROBOTS", Switch},         Key{"REQUISITES", Switch},
    Key{"FETCHER", Fetcher},       Key{"CONNECTIONS", Connections},
    Key{"DOCUMENTS", Words},       Key{"ABSOLUTE", Switch},
    Key{"RETRIES", Retries},       Key{"TIMEOUT", Timeout},
    Key{"MAXSIZE", MaxSize},       Key{"UPDATE", Switch},
    Key{"CONVERT", Switch},
};

const Key* FindKey(std::string_view name) {
    for (const Key& key : kKeys)
        if (key.name == name) return &key;
    return nullptr;
}

// Digits and "_" belong to the key, so "DELAY50" is one unknown key and not DELAY with the value
// 50. The cast is needed because isalnum is undefined for negative characters.
bool KeyCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// What is wrong with one line; empty when nothing is.
bool HoldsAKey(const std::string& text) {
    return std::any_of(kKeys.begin(), kKeys.end(), [&text](const Key& key) {
        // This finds a key inside longer words too: "; old PATHS" holds PATH.
        return text.find(key.name) != std::string::npos;
    });
}

// The checks run from the outside in: comment, key, value, then the key's own check. "DELAY 5s"
// gives the name "DELAY" and the value "5s", which Pause refuses, so the answer is "DELAY takes a
// whole number of milliseconds".
std::string LineProblem(const std::string& line) {
    if (line.empty() || line[0] == '#') return "";
    // Tabs vanish wherever they stand, so a tab alone between DELAY and 50 leaves "DELAY50", an
    // unknown key.
    const std::string text = StripBlanks(line);
    if (text.empty()) return "";
    // A line that is a comment after ";" alone is fine, unless it names a
    // key: the reader finds keys anywhere in a line.
    if (text[0] == ';')
        return HoldsAKey(text) ? "a key behind \";\" still counts; begin the line with \"#\"" : "";
    const size_t end = std::find_if_not(text.begin(), text.end(), KeyCharacter) - text.begin();
    const std::string name = text.substr(0, end);
    if (name.empty()) return "no key at its start";
    const Key* key = FindKey(name);
    if (key == nullptr) {
        // "delay 50" fails the exact lookup, but DELAY is known, so the user is told about the
        // capitals instead of an unknown key.
        if (FindKey(UpperCase(name)) != nullptr)
            return "keys are written in capitals: " + UpperCase(name);
        return "unknown key " + name;
    }
    std::string value =
        SettingValue(std::string_view(text).substr(std::min(text.size(), end + key->extra)));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (value.empty()) return name + " without a value";
    const std::string wanted = key->check(value);
    return wanted.empty() ? "" : name + " takes " + wanted;
}

}  // namespace

std::vector<SettingsProblem> CheckSettings(const std::string& text) {
    std::vector<SettingsProblem> problems;
    // SplitLines cuts the text as the reader does, so the line numbers and texts reported are
    // those of the lines it took.
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string why = LineProblem(lines[i]);
        if (!why.empty())
            problems.push_back(SettingsProblem{static_cast<int>(i) + 1, lines[i], std::move(why)});
    }
    return problems;
}

SettingsReading ReadSettingsText(const std::string& text) {
    return SettingsReading{ParseSettings(text), CheckSettings(text)};
}

std::string ProblemLine(const SettingsProblem& problem) {
    return std::string(kSettingsFileName) + " line " + std::to_string(problem.line) +
           " not understood (" + problem.why + "): " + problem.text;
}

}  // namespace common
