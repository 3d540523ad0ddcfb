// The in-memory index (NdxCache), the index file it comes from, and its
// write-back thread (IndexWriter).
//
// The cache holds the index file's records: slot 0 the header, slots 1 ..
// count the entries, in file order; it grows as far as the run needs.
// Lookups see an entry as soon as it is appended. The index file receives
// an entry only once its object has been placed in the mirror (MarkPlaced),
// so that a run killed between a fetch and the placing never leaves an
// entry that would make later runs skip an object that is not there.
// Objects are placed in the order they were recorded, so the number of
// placed entries is all the write-back needs; it is published with
// release/acquire ordering for the thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/records.h"
#include "platform/errors.h"

namespace trawler {

// The run's index file, open from start-up to the end of the run; a
// failure to open answers the run-time error report to make.
platform::RuntimeFailure OpenIndexFile(const std::string& name);
void CloseIndexFile();

void ClearNdxCache();
// The index file into the cache; a read that fails is noted as the run's
// end (writefail.h) and false.
bool LoadIndex();
// Starts the IndexWriter thread, which saves the placed entries every
// `periodMs` milliseconds when there are new ones.
void StartIndexWriter(int periodMs);
// Stops the thread (waiting for a write-back under way); the run's end
// stops it before its closing lines.
void StopIndexWriter();
int LookupPath(const std::string& path);  // DatPos of the first match, or 0
// Stores the entry behind the last one and returns its slot number.
int AppendIndexEntry(const common::IndexRecord& entry);
int IndexEntryCount();
// The object of `slot` (and every earlier one) is in the mirror now.
void MarkPlaced(int slot);
int PlacedCount();
// Writes the placed entries to positions 1 .. placed of the index file
// and returns that count (fewer when a write failed: the failure is noted
// for the run's end, writefail.h). This is the run's final write-back: it
// stops the thread first, so the two never overlap and the thread never
// touches the file after the run has closed it.
int WriteIndexBack();

// The entries the index file held when it was loaded, the entries it
// holds now (those of the cache from slot 1 on), and the DatPos of the
// entry in `slot`: what the end of a run needs to find the data records
// no saved entry names.
int LoadedEntryCount();
int SavedEntryCount();
int32_t EntryDatPos(int slot);

}  // namespace trawler
