// Makes a URL fit to be sent: references taken from web pages may carry
// blanks, control characters or raw bytes above 127 in their path, which a
// request line cannot hold.
#pragma once

#include <string>

namespace pullpage {

// Percent-encodes (upper-case hex) every blank, control character and byte
// above 127 after the host part; existing %xx escapes and everything else
// stay as they are.
std::string EncodeUrlPath(const std::string& url);

}  // namespace pullpage
