/*
 * Writes a TransferReport as text and reads it back, one "key value" line per item. Both
 * directions trim a value and squeeze it onto one line, so a header value holding a line break
 * cannot add a line of its own. The keys are spelled out in FormatReport and again in ParseReport
 * and have to agree, since the reader skips a key it does not know.
 */
#include "pullpage/report.h"

#include <cctype>
#include <charconv>

namespace pullpage {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A value never spans lines in the report.
std::string OneLine(std::string_view value) {
    std::string line(Trimmed(value));
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

void AddLine(std::string& text, std::string_view key, std::string_view value) {
    const std::string line = OneLine(value);
    if (line.empty()) return;
    text.append(key).append(" ").append(line).append("\n");
}

template <typename Number>
Number NumberOf(std::string_view text) {
    Number value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number that fits: "404" gives 404, while "404x", an empty text or
    // an overflow gives 0.
    return err == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

std::string MediaType(std::string_view contentType) {
    // Without a ';' find gives npos and substr keeps the whole value. "Text/HTML; charset=utf-8"
    // ends up as "text/html".
    std::string type(Trimmed(contentType.substr(0, contentType.find(';'))));
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

std::string FormatReport(const TransferReport& report) {
    std::string text;
    AddLine(text, "exit", std::to_string(report.code));
    if (report.status != 0) AddLine(text, "status", std::to_string(report.status));
    AddLine(text, "type", report.contentType);
    AddLine(text, "url", report.finalUrl);
    AddLine(text, "retry-after", report.retryAfter);
    AddLine(text, "last-modified", report.lastModified);
    AddLine(text, "etag", report.etag);
    for (const std::string& retry : report.retries) AddLine(text, "retry", retry);
    return text;
}

TransferReport ParseReport(std::string_view text) {
    TransferReport report;
    while (!text.empty()) {
        // A last line without a line feed runs to the end of the text, and the min below keeps the
        // cut from going past it.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Only the first blank divides key from value, so dates and retry lines keep their own
        // blanks.
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, blank);
        const std::string value = OneLine(line.substr(blank + 1));
        if (key == "exit")
            report.code = NumberOf<int>(value);
        else if (key == "status")
            report.status = NumberOf<long>(value);
        else if (key == "type")
            report.contentType = value;
        else if (key == "url")
            report.finalUrl = value;
        else if (key == "retry-after")
            report.retryAfter = value;
        else if (key == "last-modified")
            report.lastModified = value;
        else if (key == "etag")
            report.etag = value;
        else if (key == "retry")
            report.retries.push_back(value);
    }
    return report;
}

}  // namespace pullpage
