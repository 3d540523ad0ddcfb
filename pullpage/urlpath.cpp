#include "pullpage/urlpath.h"

#include <algorithm>

namespace pullpage {

namespace {

bool MustEncode(unsigned char c) { return c <= 0x20 || c >= 0x7F; }

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct Server {
    std::string scheme;
    std::string host;
    std::string port;  // empty for the scheme's default
};

// The scheme, host and port of a full URL; false when it has none.
bool ServerOf(const std::string& url, Server& server) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    server.scheme = Lower(url.substr(0, colon));
    const size_t start = colon + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    authority.erase(0, authority.rfind('@') + 1);  // user information is no part of the server
    // A port follows the last ":" outside the brackets of an IPv6 address.
    const size_t close = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    server.port.clear();
    if (portColon != std::string::npos && (close == std::string::npos || portColon > close)) {
        server.port = authority.substr(portColon + 1);
        authority.resize(portColon);
    }
    server.host = Lower(authority);
    if (server.host.empty()) return false;
    if (server.port.find_first_not_of("0123456789") != std::string::npos) return false;
    server.port.erase(0, std::min(server.port.find_first_not_of('0'), server.port.size()));
    const std::string usual = server.scheme == "https"  ? "443"
                              : server.scheme == "http" ? "80"
                                                        : "";
    if (server.port == usual) server.port.clear();
    return true;
}

}  // namespace

bool SameServer(const std::string& from, const std::string& to) {
    Server a, b;
    if (!ServerOf(from, a) || !ServerOf(to, b)) return false;
    const bool schemeFits = b.scheme == "https" || (b.scheme == "http" && a.scheme == "http");
    return schemeFits && a.host == b.host && a.port == b.port;
}

bool MovedToHttps(const std::string& from, const std::string& to) {
    Server a, b;
    return ServerOf(from, a) && ServerOf(to, b) && a.scheme == "http" && b.scheme == "https" &&
           SameServer(from, to);
}

std::string PathOfUrl(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return "";
    const size_t start = url.find_first_of("/?#", colon + 3);
    if (start == std::string::npos) return "/";
    // "?" or "#" straight after the server: the path is "/" before it.
    return url[start] == '/' ? url.substr(start) : "/" + url.substr(start);
}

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
