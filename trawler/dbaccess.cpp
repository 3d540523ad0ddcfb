// The object database during a robot run.
#include "trawler/dbaccess.h"

#include <algorithm>
#include <array>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/recordfile.h"
#include "trawler/ndxcache.h"
#include "trawler/writefail.h"

namespace trawler {

Database::Database(FailedWrites& failed, RunLog& log) : index(failed, log), failed_(failed) {}

bool Database::OpenDataFile(const std::string& name, platform::RuntimeFailure& failure) {
    if (const int code = dataFile.Open(name, common::kDataRecordSize)) {
        failure = dataFile.Failure(code);
        return false;
    }
    if (!dataFile.TryLock()) return false;
    recordsAtOpen = dataFile.Count();
    return true;
}

void Database::CloseDataFile() { dataFile.Close(); }

int64_t Database::DataRecordCount() const { return dataFile.Count(); }

bool Database::ReadDataRecord(int64_t position, common::DataRecord& record) const {
    // An index entry may point anywhere (another tool, a damaged file): a
    // position outside the file is a failed read, not the end of the run.
    if (position < 1 || position >= DataRecordCount()) {
        con::WriteLn("database read error: error code: " + std::to_string(platform::kReadPastEnd));
        return false;
    }
    std::array<unsigned char, common::kDataRecordSize> bytes;
    if (const int code = dataFile.Read(position, bytes)) {
        failed_.NoteRead(code, dataFile.LastErrno(), dataFile.Path());
        return false;
    }
    record = common::DecodeData(bytes);
    return true;
}

bool Database::WriteDataRecord(int64_t position, const common::DataRecord& record) {
    std::array<unsigned char, common::kDataRecordSize> bytes{};
    common::EncodeData(record, bytes);
    // A failed write is shown and the run goes on; the caller then records
    // no index entry, so nothing points at a record that is not there.
    const int code = position < 0 ? platform::kWriteFailed : dataFile.Write(position, bytes);
    if (code != 0) {
        con::WriteLn("database write error: error code: " + std::to_string(code));
        // The disk will not take the next record either: the run ends.
        if (position >= 0) failed_.Note(dataFile.LastErrno(), dataFile.Path());
        return false;
    }
    return true;
}

bool Database::IsAlreadyHere(const common::DataRecord& object) const {
    int n = index.LookupPath(object.path);
    if (n == 0) return false;
    common::DataRecord stored;
    if (!ReadDataRecord(n, stored)) return false;
    return stored.year == object.year && stored.month == object.month && stored.day == object.day &&
           stored.hour == object.hour && stored.minute == object.minute &&
           stored.second == object.second && stored.server == object.server &&
           stored.path == object.path;
}

int Database::AddObject(const common::DataRecord& object, common::IndexRecord& entry) {
    // After a failed write nothing more is recorded: the run is ending.
    if (failed_.Any()) return 0;
    int64_t position = DataRecordCount();
    // Position 0 is the header; a data file that lost even that gets it
    // back, so that no object is stored where a lookup can never find it.
    if (position == 0) {
        if (!WriteDataRecord(0, common::DataHeader())) return 0;
        position = 1;
    }
    if (!WriteDataRecord(position, object)) return 0;
    entry.path = object.path;
    entry.DatPos = static_cast<int32_t>(position);
    return index.AppendIndexEntry(entry);
}

void Database::DropUnindexedRecords() {
    if (!dataFile.IsOpen()) return;
    // The run appends data records and their entries in the same order, so
    // the last entry of this run that reached the index file marks the
    // last data record that may stay.
    int64_t keep = recordsAtOpen;
    const int saved = index.SavedEntryCount();
    if (saved > index.LoadedEntryCount())
        keep = std::max<int64_t>(keep, index.EntryDatPos(saved) + 1);
    // The run is ending on a failure already reported; one more is not.
    if (keep < DataRecordCount()) (void)dataFile.Truncate(keep);
}

}  // namespace trawler
