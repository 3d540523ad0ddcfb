// Pages and stylesheets made readable from the disk.
#include "trawler/convert.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "pullpage/urlpath.h"
#include "trawler/stylesheet.h"

namespace trawler {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::string_view kMarkText = "converted for reading from the disk; server copy ";

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void AppendEscape(std::string& out, unsigned char u) {
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 0xf];
}

// A name of the mirror as a path segment of a reference: what a browser
// would read as something else ("?", "#", "%", ":" that could pass for a
// scheme, quotes, blanks, bytes above 127) is escaped.
std::string EscapeSegment(std::string_view name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool plain = IsAsciiLetter(c) || (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$*+,;=@").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            AppendEscape(out, u);
        }
    }
    return out;
}

// A full address made fit for an attribute, a stylesheet or a <style>:
// what a request line cannot hold, and the characters that would end or
// break the text around it, are escaped as browsers escape them.
std::string FitAddress(const std::string& address) {
    std::string out;
    for (char c : pullpage::EncodeUrlPath(address)) {
        if (c == '"' || c == '<' || c == '>' || c == '`' || c == '\'') {
            AppendEscape(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string_view> Segments(std::string_view dir) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < dir.size()) {
        size_t end = dir.find('/', start);
        if (end == std::string_view::npos) end = dir.size();
        if (end > start) out.push_back(dir.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// How the references of one file are read: against the folder and name of
// its base address, or, under a <base> naming another site, not at all
// unless they are full addresses.
struct Resolver {
    std::string baseDir;
    std::string docName;
    bool foreignBase = false;
    const ConvertSource& source;
    const MirrorView& mirror;
};

Resolver ResolverFor(const std::string& basePath, const ConvertSource& source,
                     const MirrorView& mirror) {
    return Resolver{BaseDirectory(basePath), DocumentName(basePath), false, source, mirror};
}

std::string_view Trimmed(std::string_view value) {
    auto outer = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; };
    while (!value.empty() && outer(value.front())) value.remove_prefix(1);
    while (!value.empty() && outer(value.back())) value.remove_suffix(1);
    return value;
}

// A full address ("scheme://" or "//"): what a <base> does not change.
bool IsFullAddress(std::string_view value) {
    const size_t slashes = value.find("//");
    if (slashes == 0) return true;
    const size_t colon = value.find(':');
    return colon != std::string_view::npos && slashes == colon + 1;
}

// The reference `value` as the converted file writes it; nothing when it
// stays as it is (another site, another scheme, the file itself).
std::optional<std::string> ConvertRef(std::string_view value, const Resolver& r) {
    value = Trimmed(value);
    if (value.empty() || value.front() == '#') return std::nullopt;
    if (r.foreignBase && !IsFullAddress(value)) return std::nullopt;
    const std::string path = NormaliseRef(value, r.baseDir, r.mirror.ownServer, r.docName);
    if (path.empty()) return std::nullopt;
    const size_t hash = value.find('#');
    const std::string fragment(hash == std::string_view::npos ? "" : value.substr(hash));
    if (r.mirror.fileOf) {
        if (const std::optional<std::string> file = r.mirror.fileOf(path))
            return RelativeFileRef(r.source.relDir, *file) + fragment;
    }
    return FitAddress(r.mirror.origin + path) + fragment;
}

// Written back into an attribute value in double quotes.
std::string AttributeText(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A CSS string in double quotes.
std::string CssStringText(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n' || c == '\r' || c == '\f') {
            out += "\\a ";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ConvertCssWith(std::string_view css, const Resolver& r) {
    std::string out;
    size_t copied = 0;
    for (const CssUrl& url : CssUrls(css)) {
        const std::optional<std::string> to = ConvertRef(url.value, r);
        if (!to) continue;
        out.append(css.substr(copied, url.begin - copied));
        out += "url(" + CssStringText(*to) + ")";
        copied = url.end;
    }
    if (copied == 0) return std::string(css);
    out.append(css.substr(copied));
    return out;
}

// One attribute of a tag as a browser's tokenizer reads it; the value's
// place covers its quotes.
struct Attribute {
    std::string name;  // lower case
    size_t nameBegin = 0;
    size_t valueBegin = 0;
    size_t valueEnd = 0;
    std::string_view raw;
    bool hasValue = false;
};

struct Tag {
    std::string name;  // lower case
    std::vector<Attribute> attributes;
    size_t end = 0;  // behind its ">"
};

// The tag whose "<" stands at `lt`; nothing when the document ends inside
// it (the rest of it is then no tag a browser shows anything of).
std::optional<Tag> ParseTag(std::string_view html, size_t lt) {
    Tag tag;
    size_t at = lt + 1;
    const size_t nameBegin = at;
    while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != '/' && html[at] != '>') ++at;
    tag.name = Lower(html.substr(nameBegin, at - nameBegin));
    while (true) {
        while (at < html.size() && (IsHtmlSpace(html[at]) || html[at] == '/')) ++at;
        if (at >= html.size()) return std::nullopt;
        if (html[at] == '>') {
            tag.end = at + 1;
            return tag;
        }
        Attribute a;
        a.nameBegin = at++;  // a name may begin with "="
        while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != '/' && html[at] != '>' &&
               html[at] != '=')
            ++at;
        a.name = Lower(html.substr(a.nameBegin, at - a.nameBegin));
        size_t after = at;
        while (after < html.size() && IsHtmlSpace(html[after])) ++after;
        if (after < html.size() && html[after] == '=') {
            at = after + 1;
            while (at < html.size() && IsHtmlSpace(html[at])) ++at;
            a.hasValue = true;
            a.valueBegin = at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const size_t close = html.find(html[at], at + 1);
                if (close == std::string_view::npos) return std::nullopt;
                a.raw = html.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != '>') ++at;
                a.raw = html.substr(a.valueBegin, at - a.valueBegin);
            }
            a.valueEnd = at;
        }
        tag.attributes.push_back(std::move(a));
    }
}

// Elements whose text is no markup: what looks like a tag in them is none.
// The fallbacks for frames and embedded objects are read as markup, as
// the crawl reads them: their links are in the mirror, so they lead there.
bool HoldsRawText(std::string_view name) {
    return name == "script" || name == "textarea" || name == "title" || name == "xmp";
}

// Where the element `name` that began before `from` ends ("</name",
// letter case aside); the end of the document when it does not.
size_t ClosingTag(std::string_view html, size_t from, std::string_view name) {
    for (size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        if (Lower(html.substr(at + 2, name.size())) == name) return at;
    }
    return html.size();
}

// Attributes that name one address.
bool NamesAnAddress(const Tag& tag, std::string_view attribute) {
    static constexpr std::string_view kAnywhere[] = {"href",     "src",    "background",
                                                     "poster",   "action", "formaction",
                                                     "longdesc", "lowsrc", "xlink:href"};
    for (std::string_view name : kAnywhere)
        if (attribute == name) return true;
    return attribute == "data" && tag.name == "object";
}

// The on-site <base href> of a page, as the address its references start
// from; the page's own address when there is none; nothing when it names
// another site.
std::optional<std::string> BaseOf(std::string_view html, const ConvertSource& source,
                                  const MirrorView& mirror) {
    for (size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt + 1)) {
        if (html.substr(lt, 4) == "<!--") {
            const size_t end = html.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            lt = end + 2;
            continue;
        }
        if (lt + 5 > html.size() || Lower(html.substr(lt, 5)) != "<base") continue;
        const std::optional<Tag> tag = ParseTag(html, lt);
        if (!tag || tag->name != "base") continue;
        for (const Attribute& a : tag->attributes) {
            if (a.name != "href") continue;
            const std::optional<std::string> value = DecodeCharacterReferences(a.raw);
            if (!value) return source.path;
            const std::string_view href = Trimmed(*value);
            if (href.empty() || href.front() == '#') return source.path;
            std::string path = NormaliseRef(href, BaseDirectory(source.path), mirror.ownServer,
                                            DocumentName(source.path));
            if (path.empty()) return std::nullopt;
            return path;
        }
    }
    return source.path;
}

bool IsRefresh(const Tag& tag) {
    if (tag.name != "meta") return false;
    for (const Attribute& a : tag.attributes)
        if (a.name == "http-equiv") return Lower(Trimmed(a.raw)) == "refresh";
    return false;
}

// Where the address stands in the content of a refresh ("5; url='/x'",
// "0;URL=/x", "0, /x"), as [begin, end); empty when it names none.
std::pair<size_t, size_t> RefreshAddress(std::string_view content) {
    size_t at = 0;
    auto skip = [&](auto pred) {
        while (at < content.size() && pred(content[at])) ++at;
    };
    skip([](char c) { return IsHtmlSpace(c); });
    skip([](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    skip([](char c) { return IsHtmlSpace(c); });
    if (at < content.size() && (content[at] == ';' || content[at] == ',')) ++at;
    skip([](char c) { return IsHtmlSpace(c); });
    if (Lower(content.substr(at, 3)) == "url") {
        size_t eq = at + 3;
        while (eq < content.size() && IsHtmlSpace(content[eq])) ++eq;
        if (eq < content.size() && content[eq] == '=') {
            at = eq + 1;
            skip([](char c) { return IsHtmlSpace(c); });
        }
    }
    size_t end = content.size();
    if (at < content.size() && (content[at] == '"' || content[at] == '\'')) {
        const size_t close = content.find(content[at], at + 1);
        ++at;
        if (close != std::string_view::npos) end = close;
    }
    while (end > at && IsHtmlSpace(content[end - 1])) --end;
    return {at, end};
}

// The new text of one attribute's value, decoded; nothing when it stays.
std::optional<std::string> ConvertValue(const Tag& tag, const Attribute& a, const Resolver& r) {
    const std::optional<std::string> value = DecodeCharacterReferences(a.raw);
    if (!value) return std::nullopt;
    if (a.name == "srcset") {
        std::string out;
        size_t copied = 0;
        for (const auto& [begin, end] : SrcsetSpans(*value)) {
            const std::optional<std::string> to =
                ConvertRef(std::string_view(*value).substr(begin, end - begin), r);
            if (!to) continue;
            out += value->substr(copied, begin - copied) + *to;
            copied = end;
        }
        if (copied == 0) return std::nullopt;
        return out + value->substr(copied);
    }
    if (a.name == "style") {
        std::string css = ConvertCssWith(*value, r);
        if (css == *value) return std::nullopt;
        return css;
    }
    if (a.name == "content" && IsRefresh(tag)) {
        const auto [begin, end] = RefreshAddress(*value);
        if (begin == end) return std::nullopt;
        const std::optional<std::string> to =
            ConvertRef(std::string_view(*value).substr(begin, end - begin), r);
        if (!to) return std::nullopt;
        return value->substr(0, begin) + *to + value->substr(end);
    }
    if (NamesAnAddress(tag, a.name)) return ConvertRef(*value, r);
    return std::nullopt;
}

}  // namespace

std::string RelativeFileRef(std::string_view fromDir, std::string_view toFile) {
    const size_t cut = toFile.rfind('/');
    const std::string_view toDir = cut == std::string_view::npos ? "" : toFile.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? toFile : toFile.substr(cut + 1);
    const std::vector<std::string_view> from = Segments(fromDir);
    const std::vector<std::string_view> to = Segments(toDir);
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string ref;
    for (size_t k = common; k < from.size(); ++k) ref += "../";
    for (size_t k = common; k < to.size(); ++k) ref += EscapeSegment(to[k]) + "/";
    return ref + EscapeSegment(name);
}

std::string PageAlias(std::string_view name) {
    const std::string lower = Lower(name);
    if (name.empty() || lower.ends_with(".html") || lower.ends_with(".htm")) return "";
    return std::string(name) + kAliasTail;
}

std::string ConvertCss(std::string_view css, const ConvertSource& source,
                       const MirrorView& mirror) {
    return ConvertCssWith(css, ResolverFor(source.path, source, mirror));
}

std::string ConvertHtml(std::string_view html, const ConvertSource& source,
                        const MirrorView& mirror) {
    const std::optional<std::string> base = BaseOf(html, source, mirror);
    Resolver r = ResolverFor(base.value_or(source.path), source, mirror);
    r.foreignBase = !base.has_value();

    std::string out;
    size_t copied = 0;
    auto replace = [&](size_t begin, size_t end, std::string_view with) {
        out.append(html.substr(copied, begin - copied));
        out += with;
        copied = end;
    };
    size_t at = 0;
    for (size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', at)) {
        at = lt + 1;
        if (html.substr(lt, 4) == "<!--") {
            const size_t end = html.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        if (lt + 1 >= html.size() || !IsAsciiLetter(html[lt + 1])) continue;
        const std::optional<Tag> tag = ParseTag(html, lt);
        if (!tag) break;
        at = tag->end;
        for (const Attribute& a : tag->attributes) {
            if (!a.hasValue) continue;
            if (tag->name == "base" && a.name == "href") {
                // Its effect is in every reference now; a browser reading
                // the file would take it for a folder of the disk.
                if (!r.foreignBase) {
                    size_t begin = a.nameBegin;
                    while (begin > lt && IsHtmlSpace(html[begin - 1])) --begin;
                    replace(begin, a.valueEnd, "");
                }
                continue;
            }
            if (std::optional<std::string> to = ConvertValue(*tag, a, r))
                replace(a.valueBegin, a.valueEnd, AttributeText(*to));
        }
        if (tag->name == "style") {
            const size_t close = ClosingTag(html, at, "style");
            const std::string_view css = html.substr(at, close - at);
            std::string converted = ConvertCssWith(css, r);
            if (converted != css) replace(at, close, converted);
            at = close;
        } else if (HoldsRawText(tag->name)) {
            at = ClosingTag(html, at, tag->name);
        }
    }
    if (copied == 0) return std::string(html);
    out.append(html.substr(copied));
    return out;
}

std::string ConversionMark(std::string_view serverCopy, Convertible kind) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx",
                  static_cast<unsigned long long>(Fnv1a64(serverCopy)));
    const std::string text = std::string(kMarkText) + digest;
    return kind == Convertible::Page ? "\n<!-- " + text + " -->\n" : "\n/* " + text + " */\n";
}

bool IsConversionOf(std::string_view mirrorBytes, std::string_view serverCopy) {
    return mirrorBytes.ends_with(ConversionMark(serverCopy, Convertible::Page)) ||
           mirrorBytes.ends_with(ConversionMark(serverCopy, Convertible::Stylesheet));
}

}  // namespace trawler
