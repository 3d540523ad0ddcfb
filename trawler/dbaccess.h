// The robot's access to the object database: is an object already here,
// and record a fetched object. Data records go to the data file at once;
// index entries go through the index cache (ndxcache.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/records.h"
#include "platform/errors.h"
#include "platform/recordfile.h"
#include "trawler/ndxcache.h"

namespace trawler {

class FailedWrites;
class RunLog;

// The run's object database (Run::database): the data file and the index
// (ndxcache.h). A failed write is noted in `failed`.
class Database {
  public:
    Database(FailedWrites& failed, RunLog& log);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The run's data file, open from start-up to the end of the run. False
    // when another program holds it (the run must not use it then), or
    // when it cannot be opened (`failure`, the run-time error report to
    // make).
    bool OpenDataFile(const std::string& name, platform::RuntimeFailure& failure);
    void CloseDataFile();

    int64_t DataRecordCount() const;
    // False (after the line "database read error: error code: N") when the
    // position lies outside the file; a read that fails inside it is noted
    // as the run's end (writefail.h).
    bool ReadDataRecord(int64_t position, common::DataRecord& record) const;
    bool WriteDataRecord(int64_t position, const common::DataRecord& record);

    bool IsAlreadyHere(const common::DataRecord& object) const;
    // Appends the object to the data file and its entry to the index
    // cache; returns the entry's slot in the cache. A write that failed
    // before, or fails here, ends the run (writefail.h) and nothing is
    // recorded.
    int AddObject(const common::DataRecord& object, common::IndexRecord& entry);

    // For the end of a run after a failed write: the data records this run
    // appended that no entry of the index file names are cut off, so that
    // every record has its entry and the next run does not append a second
    // record for the same object.
    void DropUnindexedRecords();

    IndexCache index;

  private:
    FailedWrites& failed_;
    platform::RecordFile dataFile;
    int64_t recordsAtOpen = 0;  // what the run found; only its own records may go
};

}  // namespace trawler
