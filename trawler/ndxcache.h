// The in-memory index (NdxCache) and its write-back thread (IndexWriter).
#pragma once

#include <string>

#include "common/records.h"

namespace trawler {

void ClearNdxCache();
void LoadIndex();         // run.indexFile into the cache
void StartIndexWriter();  // starts the IndexWriter thread
int LookupPath(const std::string& path);  // DatPos of the first match, or 0
void AppendIndexEntry(const common::IndexRecord& entry);
int WriteIndexBack();     // never runs at the same time as the thread's

}  // namespace trawler
