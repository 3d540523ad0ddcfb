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

// True when a redirect from `from` to `to` stays on the same server: the
// same host (letter case aside) and the same port, a port written as its
// scheme's default counting as none. The scheme may stay or go from http
// to https; anything else (another scheme, https to http) is another
// server too.
bool SameServer(const std::string& from, const std::string& to);

// True when `to` is `from`'s server over https where `from` was http.
bool MovedToHttps(const std::string& from, const std::string& to);

// What follows the server part of a full URL ("/" when nothing does);
// empty for a text without "scheme://".
std::string PathOfUrl(const std::string& url);

}  // namespace pullpage
