// The reference scanner.
#include "trawler/scanner.h"

#include <unordered_set>

#include "common/text.h"
#include "platform/console.h"
#include "trawler/log.h"
#include "trawler/references.h"

namespace trawler {
namespace {

constexpr int kEndOfFileMark = 26;

// The file is at its end when nothing but an end-of-file mark is left.
bool AtEnd(std::FILE* file) {
    int c = getc_unlocked(file);
    if (c == EOF) return true;
    if (c == kEndOfFileMark) {
        int next = getc_unlocked(file);
        if (next == EOF) return true;
        ungetc(next, file);
    }
    ungetc(c, file);
    return false;
}

// The value of the first occurrence of `attribute` (upper case) in `tag`,
// or "" when the tag does not name it.
std::string AttributeValue(const std::string& tag, const std::string& attribute) {
    size_t p = common::UpperCase(tag).find(attribute);
    if (p == std::string::npos) return "";
    std::string rest = tag.substr(p + 1);
    size_t eq = rest.find('=');
    if (eq != std::string::npos) rest.erase(0, eq + 1);
    std::string value = common::StripBlanks(rest);
    size_t blank = value.find(' ');
    if (blank != std::string::npos) value.erase(blank);
    size_t close = value.find('>');
    if (close != std::string::npos) value.erase(close);
    return value;
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser() { std::fclose(file); }
};

}  // namespace

RefList EmptyRefList() { return RefList{"0"}; }

int RefCount(const RefList& list) {
    if (list.empty()) return 0;
    int count = common::TextToInt(list[0]);
    return count < 0 ? 0 : count;
}

void SetRefCount(RefList& list, int count) {
    if (list.empty()) list.emplace_back();
    list[0] = std::to_string(count);
    list.resize(static_cast<size_t>(count) + 1);
}

bool InRefList(const RefList& list, const std::string& path) {
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i] == path) return true;
    }
    return false;
}

std::string ReadTag(std::FILE* file) {
    int c;
    do {
        c = getc_unlocked(file);
        if (c == EOF) return "";
    } while (c != '<');
    std::string tag = "<";
    while (true) {
        c = getc_unlocked(file);
        if (c == EOF) return "";
        if (tag.size() < kMaxTagText) tag += static_cast<char>(c);
        if (c == '>') break;
    }
    if (AtEnd(file)) return "";
    return tag;
}

void ScanRefs(const std::string& fileName, const std::string& docPath, const std::string& attribute,
              const std::string& ext1, const std::string& ext2, RefList& list, size_t capacity) {
    std::string baseDir = BaseDirectory(docPath);
    list = EmptyRefList();
    std::string name = common::UpperCase(attribute);
    std::string e1 = common::UpperCase(ext1);
    std::string e2 = common::UpperCase(ext2);

    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return;
    FileCloser closer{file};
    static thread_local char buffer[1 << 16];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);

    // A page may hold thousands of references: the duplicate test keeps a
    // set beside the list instead of comparing with every entry.
    std::unordered_set<std::string> seen;
    size_t count = 0;
    for (std::string tag = ReadTag(file); !tag.empty(); tag = ReadTag(file)) {
        if (count >= capacity) continue;
        std::string value = AttributeValue(tag, name);
        if (value.empty()) continue;
        std::string upper = common::UpperCase(value);
        if (upper.find(e1) == std::string::npos && upper.find(e2) == std::string::npos) continue;
        std::string ref = NormaliseRef(value, baseDir);
        if (!ref.empty()) ref = ExcludeRef(ref);
        if (ref.empty() || !seen.insert(ref).second) continue;
        ++count;
        list.push_back(ref);
        list[0] = std::to_string(count);
        con::WriteLn("found ref: " + ref);
        WriteLog("found ref: " + ref);
    }
}

void ScanDocRefs(const std::string& fileName, const std::string& docPath, RefList& list) {
    ScanRefs(fileName, docPath, "href", ".html", ".htm", list);
}

void ScanPicRefs(const std::string& fileName, const std::string& docPath, RefList& list) {
    ScanRefs(fileName, docPath, "src", ".gif", ".jpg", list);
    RefList background;
    ScanRefs(fileName, docPath, "background", ".gif", ".jpg", background, 1);
    int n = RefCount(list);
    list.push_back(RefCount(background) > 0 ? background[1] : "");
    list[0] = std::to_string(n + 1);
}

}  // namespace trawler
