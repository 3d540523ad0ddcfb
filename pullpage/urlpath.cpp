#include "pullpage/urlpath.h"

namespace pullpage {

namespace {

bool MustEncode(unsigned char c) { return c <= 0x20 || c >= 0x7F; }

}  // namespace

std::string EncodeUrlPath(const std::string& url) {
    // The host part ends at the first "/", "?" or "#" after "scheme://";
    // without a scheme the whole text is left to the transfer library.
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t pathStart = url.find_first_of("/?#", scheme + 3);
    if (pathStart == std::string::npos) return url;

    static const char hex[] = "0123456789ABCDEF";
    std::string out = url.substr(0, pathStart);
    for (size_t i = pathStart; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (MustEncode(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace pullpage
