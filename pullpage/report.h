// What one transfer found out besides the body, as the fetcher program
// hands it to its caller: "key value" lines, one per item, in a file the
// caller names. The robot reads the same items from its own fetches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pullpage {

struct TransferReport {
    int code = 0;     // the exit status of the transfer
    long status = 0;  // the final answer's HTTP status; 0 when none came
    // The final answer's media type, lower-case, without parameters.
    std::string contentType;
    // Where the body finally came from, after the redirects followed.
    std::string finalUrl;
    std::string retryAfter;  // header values as sent, empty when absent
    std::string lastModified;
    std::string etag;
    // One line per try again, as shown while the transfer ran.
    std::vector<std::string> retries;
};

// The media type of a Content-Type value: lower-case, parameters and
// blanks around it left out.
std::string MediaType(std::string_view contentType);

// The lines "exit", "status", "type", "url", "retry-after",
// "last-modified", "etag" (empty values left out) and one "retry" line per
// try again, each ending in a line feed.
std::string FormatReport(const TransferReport& report);
// Reads what FormatReport wrote; unknown keys and broken lines are passed
// over, so a report with fewer items gives empty fields.
TransferReport ParseReport(std::string_view text);

}  // namespace pullpage
