// Placeholder until the index cache is built.
#include "trawler/ndxcache.h"

namespace trawler {

void ClearNdxCache() {}
void LoadIndex() {}
void StartIndexWriter() {}
int LookupPath(const std::string&) { return 0; }
void AppendIndexEntry(const common::IndexRecord&) {}
int WriteIndexBack() { return 0; }

}  // namespace trawler
