// The reference scanner: reads a fetched document tag by tag and collects
// the references to documents ("href" naming ".html"/".htm") and pictures
// ("src" and "background" naming ".gif"/".jpg") into reference lists.
//
// Of HTML the scanner knows only that a tag runs from "<" to ">" and that
// an attribute's value follows the first "=" after its name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace trawler {

// A counted list: entry 0 holds the number of references as decimal text,
// entries 1 .. count the reference paths in the order found. Emptied
// entries stay in place (the count is not lowered). The list grows as far
// as the document needs; the crawl's limits apply to what it holds.
using RefList = std::vector<std::string>;

RefList EmptyRefList();
int RefCount(const RefList& list);          // entry 0 as a number, 0 when not one
void SetRefCount(RefList& list, int count);  // also sizes the list to count + 1
bool InRefList(const RefList& list, const std::string& path);

constexpr size_t kMaxTagText = 255;
constexpr size_t kUnlimited = static_cast<size_t>(-1);

// The next tag of `file`, from "<" up to and including ">", its first 255
// characters kept; "" at the end of the file (also for a complete tag that
// is the very last thing in the file).
std::string ReadTag(std::FILE* file);

// Fills `list` with the references of `fileName` whose `attribute` value
// mentions `ext1` or `ext2` (letter case ignored), normalised against the
// document path and passed through the exclusion list; each new one is
// announced in the current window and in the log. At most `capacity`
// references are kept. A file that cannot be opened yields none.
void ScanRefs(const std::string& fileName, const std::string& docPath, const std::string& attribute,
              const std::string& ext1, const std::string& ext2, RefList& list,
              size_t capacity = kUnlimited);
void ScanDocRefs(const std::string& fileName, const std::string& docPath, RefList& list);
// The "src" pictures, then one entry for the first background picture
// (empty when there is none): the count is always one more than the
// number of "src" pictures.
void ScanPicRefs(const std::string& fileName, const std::string& docPath, RefList& list);

}  // namespace trawler
