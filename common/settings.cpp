#include "common/settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/longoptions.h"

namespace common {

namespace {

constexpr size_t kMaxLine = 255;

// The whole file into `bytes`, or the failure to report.
platform::RuntimeFailure ReadWholeFile(const std::string& name, std::string& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        const int err = errno;
        platform::RuntimeFailure failure{platform::ErrorNumber(err, name), name, err, ""};
        if (err == ENOENT)
            failure.hint =
                "Create it here with a line \"PATH <folder of the data files>\" (see trawler(1)).";
        return failure;
    }
    std::string read;
    std::vector<char> piece(64 * 1024);
    size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0)
        read.append(piece.data(), got);
    const int err = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (err != 0) return {platform::ErrorNumber(err, name), name, err, ""};
    bytes = std::move(read);
    return {};
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLine) line.resize(kMaxLine);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

namespace {

// Removes everything up to and including the first `key` and `extra`
// characters after it; false when the line does not hold the key.
bool TakeKey(std::string& line, std::string_view key, size_t extra) {
    size_t at = line.find(key);
    if (at == std::string::npos) return false;
    line.erase(0, std::min(line.size(), at + key.size() + extra));
    return true;
}

// An answer whose value comes out empty leaves the answer as it was.
void TakeAnswer(std::string& line, std::string_view key, char& answer) {
    if (!TakeKey(line, key, 1)) return;
    std::string value = SettingValue(line);
    if (!value.empty()) answer = value[0];
}

// A period whose value is no whole number above 0 leaves it as it was.
void TakePeriod(std::string& line, std::string_view key, int& period) {
    if (!TakeKey(line, key, 0)) return;
    std::string value = SettingValue(line);
    // A number may be followed by blanks before its comment.
    while (!value.empty() && value.back() == ' ') value.pop_back();
    int ms = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (error == std::errc() && end == value.data() + value.size() && ms > 0) period = ms;
}

// A list whose value holds no word leaves the list as it was.
void TakeWords(std::string& line, std::string_view key, std::vector<std::string>& words) {
    if (!TakeKey(line, key, 0)) return;
    const std::string value = SettingValue(line);
    std::vector<std::string> found;
    size_t at = 0;
    while (at < value.size()) {
        size_t end = value.find_first_of(" \t", at);
        if (end == std::string::npos) end = value.size();
        if (end > at) found.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    if (!found.empty()) words = std::move(found);
}

// Only "on" (any letter case) turns a switch on; any other value turns it off.
void TakeSwitch(std::string& line, std::string_view key, bool& on) {
    if (!TakeKey(line, key, 0)) return;
    std::string value = SettingValue(line);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    on = UpperCase(value) == "ON";
}

// The value of `key` as one word, blanks before a comment left out; false
// when the line does not hold the key.
bool TakeWord(std::string& line, std::string_view key, std::string& word) {
    if (!TakeKey(line, key, 0)) return false;
    word = SettingValue(line);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    return true;
}

void TakeFetcher(std::string& line, bool& builtin) {
    std::string value;
    if (TakeWord(line, "FETCHER", value)) builtin = UpperCase(value) == "BUILTIN";
}

// "any" (any letter case) takes every reference on the site as a link;
// a list of endings replaces the list and switches "any" off again, so
// that the last line wins.
void TakeDocuments(std::string& line, std::vector<std::string>& endings, bool& any) {
    std::vector<std::string> words;
    TakeWords(line, "DOCUMENTS", words);
    if (words.size() == 1 && UpperCase(words[0]) == "ANY") {
        any = true;
    } else if (!words.empty()) {
        endings = std::move(words);
        any = false;
    }
}

void TakeConnections(std::string& line, int& connections) {
    int n = 0;
    TakePeriod(line, "CONNECTIONS", n);
    if (n >= 1 && n <= kMaxConnections) connections = n;
}

// A whole number from `least` to `most`; anything else leaves `number` as
// it was.
void TakeNumber(std::string& line, std::string_view key, long long least, long long most,
                int& number) {
    std::string value;
    if (!TakeWord(line, key, value)) return;
    long long n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error == std::errc() && end == value.data() + value.size() && n >= least && n <= most)
        number = static_cast<int>(n);
}

// A size as platform::ParseByteSize reads it; anything else leaves
// `bytes` as it was.
void TakeSize(std::string& line, std::string_view key, long long& bytes) {
    std::string value;
    if (TakeWord(line, key, value)) platform::ParseByteSize(value, bytes);
}

}  // namespace

std::string SettingValue(std::string_view text) {
    std::string value = StripBlanks(text);
    size_t end = value.find(';');
    if (end == std::string::npos) end = value.find('\r');
    if (end != std::string::npos) value.resize(end);
    return value;
}

platform::RuntimeFailure ReadSettings(Settings& settings, const std::string& fileName) {
    std::string bytes;
    if (platform::RuntimeFailure failure = ReadSettingsFile(bytes, fileName)) return failure;
    settings = ParseSettings(bytes);
    return {};
}

platform::RuntimeFailure ReadSettingsFile(std::string& bytes, const std::string& fileName) {
    return ReadWholeFile(platform::ResolvePath(fileName), bytes);
}

Settings ParseSettings(const std::string& text) {
    Settings settings;
    for (std::string line : SplitLines(text)) {
        if (!line.empty() && line[0] == '#') continue;
        if (TakeKey(line, "PATH", 0)) settings.PATH = SettingValue(line);
        TakeAnswer(line, "ANSWMAXLINKS", settings.ANSWMAXLINKS);
        TakeAnswer(line, "ANSWMAXPICS", settings.ANSWMAXPICS);
        TakePeriod(line, "SAVEPERIOD", settings.SAVEPERIOD);
        TakeWords(line, "PICTURES", settings.PICTURES);
        TakePeriod(line, "DELAY", settings.DELAY);
        TakeSwitch(line, "ROBOTS", settings.ROBOTS);
        TakeSwitch(line, "REQUISITES", settings.REQUISITES);
        TakeFetcher(line, settings.FETCHER_BUILTIN);
        TakeConnections(line, settings.CONNECTIONS);
        TakeDocuments(line, settings.DOCUMENTS, settings.DOCUMENTS_ANY);
        TakeSwitch(line, "ABSOLUTE", settings.ABSOLUTE);
        TakeNumber(line, "RETRIES", 0, kMaxRetries, settings.RETRIES);
        TakeNumber(line, "TIMEOUT", 1, kMaxTimeout, settings.TIMEOUT);
        TakeSize(line, "MAXSIZE", settings.MAXSIZE);
        TakeSwitch(line, "UPDATE", settings.UPDATE);
        TakeSwitch(line, "CONVERT", settings.CONVERT);
    }
    return settings;
}

}  // namespace common
