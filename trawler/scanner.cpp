// The reference scanner.
#include "trawler/scanner.h"

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "common/text.h"
#include "trawler/references.h"
#include "trawler/stylesheet.h"

namespace trawler {
namespace {

constexpr char kEndOfFileMark = 26;

// The document is at its end when nothing but an end-of-file mark is left.
bool AtEnd(std::string_view document, size_t at) {
    return at >= document.size() || (at + 1 == document.size() && document[at] == kEndOfFileMark);
}

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool IsControlPoint(uint32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

namespace {

// The character a numeric reference ("#49", "#x31") names, or nothing
// when it is not a valid one (no digits, a non-digit, beyond Unicode, a
// surrogate).
std::optional<uint32_t> NumericReference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10ffff) return std::nullopt;  // also keeps the sum from overflowing
    }
    if (value >= 0xd800 && value <= 0xdfff) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> DecodeCharacterReferences(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        size_t semi = raw.find(';', i + 1);
        if (semi == std::string_view::npos) {
            out += raw.substr(i);
            break;
        }
        std::string_view name = raw.substr(i + 1, semi - i - 1);
        bool known = false;
        for (const auto& [n, c] : kNamed) {
            if (name == n) {
                out += c;
                known = true;
            }
        }
        if (!known) {
            if (std::optional<uint32_t> c = NumericReference(name)) {
                // A control character written as a reference is no part
                // of a real address: the whole value goes.
                if (IsControlPoint(*c)) return std::nullopt;
                AppendUtf8(out, *c);
                known = true;
            }
        }
        if (known) {
            i = semi;
        } else {
            out += '&';  // stays as written
        }
    }
    return out;
}

std::optional<std::string> AttributeValue(std::string_view tag, std::string_view name) {
    size_t p = common::UpperCase(tag).find(common::UpperCase(name));
    if (p == std::string::npos || name.empty()) return std::nullopt;
    std::string_view rest = tag.substr(p + 1);
    size_t eq = rest.find('=');
    if (eq != std::string_view::npos) rest.remove_prefix(eq + 1);
    while (!rest.empty() && IsHtmlSpace(rest.front())) rest.remove_prefix(1);
    std::string_view raw;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        size_t close = rest.find(rest.front(), 1);
        // The value goes on beyond the tag text (a ">" inside it): what
        // the text holds is not it.
        if (close == std::string_view::npos) return std::nullopt;
        raw = rest.substr(1, close - 1);
    } else {
        size_t end = 0;
        while (end < rest.size() && !IsHtmlSpace(rest[end]) && rest[end] != '>') ++end;
        raw = rest.substr(0, end);
    }
    return DecodeCharacterReferences(raw);
}

namespace {

// Behind the "=" at `at` - 1 of `tag`: the raw value, quoted or bare, and
// `at` behind it; nothing when a quoted value runs on beyond the tag text.
std::optional<std::string_view> RawValue(std::string_view tag, size_t& at) {
    while (at < tag.size() && IsHtmlSpace(tag[at])) ++at;
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        size_t close = tag.find(tag[at], at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view raw = tag.substr(at + 1, close - at - 1);
        at = close + 1;
        return raw;
    }
    size_t start = at;
    while (at < tag.size() && !IsHtmlSpace(tag[at]) && tag[at] != '>') ++at;
    return tag.substr(start, at - start);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && common::UpperCase(a) == common::UpperCase(b);
}

}  // namespace

std::string TagName(std::string_view tag) {
    size_t at = tag.empty() ? 0 : 1;
    size_t start = at;
    while (at < tag.size() && !IsHtmlSpace(tag[at]) && tag[at] != '/' && tag[at] != '>') ++at;
    std::string name(tag.substr(start, at - start));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::optional<std::string> NamedAttribute(std::string_view tag, std::string_view name) {
    // Past the tag's name, then attribute after attribute as a browser
    // tokenizes them.
    size_t at = tag.empty() ? 0 : 1;
    while (at < tag.size() && !IsHtmlSpace(tag[at]) && tag[at] != '/' && tag[at] != '>') ++at;
    while (true) {
        while (at < tag.size() && (IsHtmlSpace(tag[at]) || tag[at] == '/')) ++at;
        if (at >= tag.size() || tag[at] == '>') return std::nullopt;
        size_t start = at++;  // a name may begin with "="
        while (at < tag.size() && !IsHtmlSpace(tag[at]) && tag[at] != '/' && tag[at] != '>' &&
               tag[at] != '=')
            ++at;
        const std::string_view attribute = tag.substr(start, at - start);
        size_t after = at;
        while (after < tag.size() && IsHtmlSpace(tag[after])) ++after;
        std::string_view raw;
        if (after < tag.size() && tag[after] == '=') {
            at = after + 1;
            std::optional<std::string_view> value = RawValue(tag, at);
            if (!value) return std::nullopt;
            raw = *value;
        }
        if (SameNameIgnoringCase(attribute, name)) return DecodeCharacterReferences(raw);
    }
}

std::vector<std::pair<size_t, size_t>> SrcsetSpans(std::string_view srcset) {
    std::vector<std::pair<size_t, size_t>> spans;
    size_t at = 0;
    while (true) {
        while (at < srcset.size() && (IsHtmlSpace(srcset[at]) || srcset[at] == ',')) ++at;
        if (at >= srcset.size()) break;
        size_t start = at;
        while (at < srcset.size() && !IsHtmlSpace(srcset[at])) ++at;
        std::string_view url = srcset.substr(start, at - start);
        if (url.ends_with(',')) {
            // Commas right behind the address end the candidate.
            while (url.ends_with(',')) url.remove_suffix(1);
        } else {
            // The descriptors run to the next comma outside parentheses.
            bool inParens = false;
            for (; at < srcset.size(); ++at) {
                const char c = srcset[at];
                if (c == '(') {
                    inParens = true;
                } else if (c == ')') {
                    inParens = false;
                } else if (c == ',' && !inParens) {
                    ++at;
                    break;
                }
            }
        }
        if (!url.empty()) spans.emplace_back(start, start + url.size());
    }
    return spans;
}

std::vector<std::string> SrcsetUrls(std::string_view srcset) {
    std::vector<std::string> urls;
    for (const auto& [begin, end] : SrcsetSpans(srcset))
        urls.emplace_back(srcset.substr(begin, end - begin));
    return urls;
}

bool RefList::Contains(const std::string& path) const {
    for (const std::string& p : paths) {
        if (p == path) return true;
    }
    return false;
}

bool RefList::IsStylesheet(const std::string& path) const {
    if (stylesheets.count(path) != 0) return true;
    const std::string upper = common::UpperCase(path.substr(0, path.find('?')));
    return upper.ends_with(".CSS");
}

void Sift(RefSieve& sieve, std::string_view value, Wanted wanted) {
    if (wanted != Wanted::ByEnding) {
        // A value that names only a fragment names the document itself.
        size_t first = 0;
        while (first < value.size() && static_cast<unsigned char>(value[first]) <= ' ') ++first;
        if (first == value.size() || value[first] == '#') return;
    }
    // No reference path holds more, and one cut short would name another
    // object.
    if (value.size() > common::kMaxText) return;
    std::string ref = NormaliseRef(value, sieve.baseDir, sieve.ownServer, sieve.docName);
    if (ref.empty()) return;
    const bool requisite = wanted == Wanted::Requisite || wanted == Wanted::Stylesheet;
    if (requisite && ref.back() == '/') return;
    ScanResult& result = sieve.result;
    if (int exclusion = ExclusionMatch(ref, sieve.doNotGet); exclusion != 0) {
        result.found.push_back(FoundRef{ref, exclusion});
        return;
    }
    if (sieve.robots != nullptr && !RobotsAllow(*sieve.robots, ref)) {
        result.found.push_back(FoundRef{ref, 0, true});
        return;
    }
    if (wanted == Wanted::Stylesheet) result.refs.stylesheets.insert(ref);
    if (!sieve.seen.insert(ref).second) return;
    result.found.push_back(FoundRef{ref, 0});
    result.refs.paths.push_back(std::move(ref));
}

namespace {

struct Candidate {
    std::string value;
    Wanted wanted;
};

bool HasToken(std::string_view list, std::string_view token) {
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && IsHtmlSpace(list[at])) ++at;
        size_t start = at;
        while (at < list.size() && !IsHtmlSpace(list[at])) ++at;
        if (at > start && SameNameIgnoringCase(list.substr(start, at - start), token)) return true;
    }
    return false;
}

// The relations of a <link> to an object the page loads (or will soon),
// beside its stylesheets: those a mirror needs for the page to work as
// it does on the site.
bool LoadsAnObject(std::string_view rel) {
    static constexpr std::string_view kObjects[] = {"icon",     "apple-touch-icon", "mask-icon",
                                                    "manifest", "preload",          "modulepreload",
                                                    "prefetch"};
    for (std::string_view token : kObjects)
        if (HasToken(rel, token)) return true;
    return false;
}

// The relations of a <link> to what the page loads to show itself, not
// to another page.
bool LinksAResource(std::string_view rel) {
    static constexpr std::string_view kResources[] = {
        "stylesheet", "icon",     "apple-touch-icon", "mask-icon",  "manifest",
        "preload",    "prefetch", "modulepreload",    "preconnect", "dns-prefetch"};
    for (std::string_view token : kResources)
        if (HasToken(rel, token)) return true;
    return false;
}

// Whether the tag's "href" can lead to another page of the site.
bool CanLinkAPage(std::string_view tag) {
    const std::string name = TagName(tag);
    if (name == "base") return false;
    return name != "link" || !LinksAResource(NamedAttribute(tag, "rel").value_or(""));
}

// What the tag asks a browser to load to show the document.
void AddRequisites(std::string_view tag, std::vector<Candidate>& candidates) {
    const std::string name = TagName(tag);
    auto add = [&](std::string_view attribute, Wanted wanted) {
        if (std::optional<std::string> v = NamedAttribute(tag, attribute); v && !v->empty())
            candidates.push_back(Candidate{std::move(*v), wanted});
    };
    if (name == "link") {
        const std::string rel = NamedAttribute(tag, "rel").value_or("");
        if (HasToken(rel, "stylesheet")) {
            add("href", Wanted::Stylesheet);
        } else if (LoadsAnObject(rel)) {
            // A stylesheet preloaded is usually turned into one by a script
            // once loaded, so what it names is wanted too.
            const bool style =
                HasToken(rel, "preload") &&
                SameNameIgnoringCase(NamedAttribute(tag, "as").value_or(""), "style");
            add("href", style ? Wanted::Stylesheet : Wanted::Requisite);
        }
    } else if (name == "script") {
        add("src", Wanted::Requisite);
    } else if (name == "img" || name == "source") {
        if (std::optional<std::string> srcset = NamedAttribute(tag, "srcset")) {
            for (std::string& url : SrcsetUrls(*srcset))
                candidates.push_back(Candidate{std::move(url), Wanted::Requisite});
        }
        if (name == "source") add("src", Wanted::Requisite);
    } else if (name == "video") {
        add("poster", Wanted::Requisite);
        add("src", Wanted::Requisite);
    } else if (name == "audio" || name == "embed" || name == "track") {
        add("src", Wanted::Requisite);
    } else if (name == "object") {
        add("data", Wanted::Requisite);
    } else if (name == "input") {
        if (SameNameIgnoringCase(NamedAttribute(tag, "type").value_or(""), "image"))
            add("src", Wanted::Requisite);
    }
    // Declarations alone: an "@import" has no place in a style attribute.
    if (std::optional<std::string> style = NamedAttribute(tag, "style")) {
        for (CssUrl& url : CssUrls(*style))
            if (!url.import)
                candidates.push_back(Candidate{std::move(url.value), Wanted::Requisite});
    }
}

// Where the text of a <style> element ends: at its end tag, or with the
// document.
size_t StyleEnd(std::string_view document, size_t from) {
    static constexpr std::string_view kEndTag = "</style";
    for (size_t at = document.find("</", from); at != std::string_view::npos;
         at = document.find("</", at + 2)) {
        if (SameNameIgnoringCase(document.substr(at, kEndTag.size()), kEndTag)) return at;
    }
    return document.size();
}

// The stylesheet a <style> element holds. Its text is raw to a browser, so
// a "<style>" inside it is no new element: each text is read once, however
// many such tags it holds.
struct StyleElements {
    size_t readUpTo = 0;

    void Add(std::string_view document, size_t textStart, std::vector<Candidate>& candidates) {
        if (textStart < readUpTo) return;
        readUpTo = StyleEnd(document, textStart);
        for (CssUrl& url : CssUrls(document.substr(textStart, readUpTo - textStart)))
            candidates.push_back(Candidate{std::move(url.value),
                                           url.import ? Wanted::Stylesheet : Wanted::Requisite});
    }
};

}  // namespace

std::string ReadTag(std::string_view document, size_t& at) {
    while (true) {
        size_t open = document.find('<', at);
        size_t close = open == std::string_view::npos ? open : document.find('>', open + 1);
        if (close == std::string_view::npos) {
            at = document.size();
            return "";
        }
        at = close + 1;
        if (AtEnd(document, at)) return "";
        // A tag of no real page is this long: it is passed over whole, so
        // that hostile input costs no more than one look at each byte.
        if (close + 1 - open <= kMaxTagText)
            return std::string(document.substr(open, close + 1 - open));
    }
}

ScanResult ExtractRefs(std::string_view document, std::string_view docPath, const ScanRule& rule,
                       const ExclusionList& doNotGet, const RobotsRules* robots,
                       std::string_view ownServer) {
    RefSieve sieve{BaseDirectory(docPath), doNotGet, robots, std::string(ownServer),
                   DocumentName(docPath)};
    std::vector<std::string> extensions;
    for (const std::string& e : rule.extensions) extensions.push_back(common::UpperCase(e));
    const bool anyEnding = rule.endings == Endings::Any;
    const Wanted found = anyEnding ? Wanted::Link : Wanted::ByEnding;
    auto mentionsOne = [&extensions, anyEnding](const std::optional<std::string>& value) {
        if (!value || value->empty()) return false;
        if (anyEnding) return true;
        const std::string upper = common::UpperCase(*value);
        for (const std::string& e : extensions) {
            if (upper.find(e) != std::string::npos) return true;
        }
        return false;
    };

    std::vector<Candidate> candidates;
    StyleElements styles;
    size_t at = 0;
    for (std::string tag = ReadTag(document, at); !tag.empty(); tag = ReadTag(document, at)) {
        if (sieve.result.refs.paths.size() >= rule.capacity) break;
        candidates.clear();
        std::optional<std::string> value = rule.match == NameMatch::WholeName
                                               ? NamedAttribute(tag, rule.attribute)
                                               : AttributeValue(tag, rule.attribute);
        if (mentionsOne(value) && (!anyEnding || CanLinkAPage(tag)))
            candidates.push_back(Candidate{std::move(*value), found});
        if (rule.extras == TagExtras::Frames) {
            const std::string name = TagName(tag);
            if (name == "frame" || name == "iframe") {
                std::optional<std::string> src = NamedAttribute(tag, "src");
                if (mentionsOne(src)) candidates.push_back(Candidate{std::move(*src), found});
            }
        } else if (rule.extras == TagExtras::Requisites) {
            AddRequisites(tag, candidates);
            if (TagName(tag) == "style") styles.Add(document, at, candidates);
        }
        // One value a tag names twice (an image button's picture) is met
        // once.
        std::unordered_set<std::string_view> inTag;
        for (const Candidate& candidate : candidates) {
            if (sieve.result.refs.paths.size() >= rule.capacity) break;
            if (inTag.insert(candidate.value).second)
                Sift(sieve, candidate.value, candidate.wanted);
        }
    }
    return std::move(sieve.result);
}

const std::vector<std::string>& DefaultPictureExtensions() {
    static const std::vector<std::string> kDefault = {".gif", ".jpg"};
    return kDefault;
}

namespace {

// The links of a document: by the configured endings, as the old rule
// found "href" anywhere in the tag; or, taking every link, by the
// attribute's whole name, since without an ending to test "hreflang" or
// "data-href" would pass for it.
ScanRule LinkRule(std::string_view attribute, const SiteRefs& site) {
    ScanRule rule{attribute, site.documentExts};
    if (site.anyDocument) {
        rule.match = NameMatch::WholeName;
        rule.endings = Endings::Any;
    }
    return rule;
}

}  // namespace

ScanResult ExtractDocRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet, const RobotsRules* robots,
                          Requisites requisites, const SiteRefs& site) {
    ScanRule rule = LinkRule("href", site);
    if (requisites == Requisites::On) rule.extras = TagExtras::Frames;
    return ExtractRefs(document, docPath, rule, doNotGet, robots, site.ownServer);
}

ScanResult ExtractFrameRefs(std::string_view document, std::string_view docPath,
                            const ExclusionList& doNotGet, const RobotsRules* robots,
                            const SiteRefs& site) {
    // No attribute of its own: only the frames.
    ScanRule rule = LinkRule("", site);
    rule.extras = TagExtras::Frames;
    return ExtractRefs(document, docPath, rule, doNotGet, robots, site.ownServer);
}

ScanResult ExtractPicRefs(std::string_view document, std::string_view docPath,
                          const ExclusionList& doNotGet,
                          const std::vector<std::string>& pictureExts, const RobotsRules* robots,
                          Requisites requisites, const SiteRefs& site) {
    ScanRule pictureRule{"src", pictureExts};
    ScanRule backgroundRule{"background", pictureExts, 1};
    if (requisites == Requisites::On) {
        // The requisites bring "srcset" and "type" along, which the old
        // search for "src" anywhere in the tag would take for a picture.
        pictureRule.match = backgroundRule.match = NameMatch::WholeName;
        pictureRule.extras = TagExtras::Requisites;
    }
    ScanResult pictures =
        ExtractRefs(document, docPath, pictureRule, doNotGet, robots, site.ownServer);
    ScanResult background =
        ExtractRefs(document, docPath, backgroundRule, doNotGet, robots, site.ownServer);
    pictures.refs.paths.push_back(background.refs.paths.empty() ? "" : background.refs.paths[0]);
    pictures.found.insert(pictures.found.end(), background.found.begin(), background.found.end());
    return pictures;
}

}  // namespace trawler
