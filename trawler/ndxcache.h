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

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "platform/errors.h"
#include "platform/recordfile.h"

namespace trawler {

class FailedWrites;
class RunLog;

// The run's index (a part of its Database): the cache, the index file it
// comes from and is saved to, and the thread that saves it. The thread is
// stopped before the cache and the file go; the writer logs to `log` and
// notes a failed write in `failed`.
class IndexCache {
  public:
    IndexCache(FailedWrites& failed, RunLog& log);
    ~IndexCache();
    IndexCache(const IndexCache&) = delete;
    IndexCache& operator=(const IndexCache&) = delete;

    // The run's index file, open from start-up to the end of the run; a
    // failure to open answers the run-time error report to make.
    platform::RuntimeFailure OpenIndexFile(const std::string& name);
    void CloseIndexFile();

    // The index file into the cache; a read that fails is noted as the
    // run's end (writefail.h) and false.
    bool LoadIndex();
    // Starts the IndexWriter thread, which saves the placed entries every
    // `periodMs` milliseconds when there are new ones.
    void StartIndexWriter(int periodMs);
    // Stops the thread (waiting for a write-back under way); the run's end
    // stops it before its closing lines.
    void StopIndexWriter();
    int LookupPath(const std::string& path) const;  // DatPos of the first match, or 0
    // Stores the entry behind the last one and returns its slot number.
    int AppendIndexEntry(const common::IndexRecord& entry);
    int IndexEntryCount() const;
    // The object of `slot` (and every earlier one) is in the mirror now.
    void MarkPlaced(int slot);
    int PlacedCount() const;
    // Writes the placed entries to positions 1 .. placed of the index file
    // and returns that count (fewer when a write failed: the failure is
    // noted for the run's end, writefail.h). This is the run's final
    // write-back: it stops the thread first, so the two never overlap and
    // the thread never touches the file after the run has closed it.
    int WriteIndexBack();

    // The entries the index file held when it was loaded, the entries it
    // holds now (those of the cache from slot 1 on), and the DatPos of the
    // entry in `slot`: what the end of a run needs to find the data records
    // no saved entry names.
    int LoadedEntryCount() const;
    int SavedEntryCount() const;
    int32_t EntryDatPos(int slot);

    // What the cache holds. Slot 0 is the header, slots 1 .. size()-1 the
    // entries. Only the main thread changes it; growth happens under
    // `storage`, which the writer takes while it copies the entries it
    // writes.
    struct Cache {
        std::vector<common::IndexRecord> slots{common::IndexRecord{}};
        std::mutex storage;
        // The DatPos of the first entry of each path, as a scan from slot
        // 1 upwards would find it.
        std::unordered_map<std::string, int32_t> firstDatPos;
        std::atomic<int> placed{0};
        int loaded = 0;        // the entries the index file held at load time
        std::mutex writeBack;  // one write-back at a time
    };

  private:
    FailedWrites& failed_;
    RunLog& log_;
    Cache cache_;
    platform::RecordFile file_;
    std::jthread writer_;  // last: stopped before everything it uses goes
};

}  // namespace trawler
