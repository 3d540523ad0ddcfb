/*
 * Keeps a data file and an index file in step, where an index entry names a path and points to a
 * data record through DatPos. Position 0 of both files is a header, so 0 also serves as the answer
 * for "not found". Lookups go through two tables in memory, built from the files at first use and
 * then updated by each successful write or cut. Deleting moves the last record into the gap and
 * shortens the file, so positions change. The first failure stays in the pair and turns later
 * reads, writes and cuts into no-ops, which lets callers test Failed after several steps.
 */
#include "curator/database.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "common/routines.h"
#include "common/text.h"
#include "curator/ui.h"
#include "platform/console.h"
#include "platform/files.h"

namespace curator {
namespace {

using common::DataRecord;
using common::IndexRecord;

// Takes a position out of the lookups but leaves `pathAt` and `ptrAt` for the caller to overwrite
// or cut. Sets that become empty are erased, because the Find functions take the first element of
// a found set without testing for one.
void Forget(PathTable& t, int64_t pos) {
    if (pos == 0) return;
    auto p = t.byPath.find(t.pathAt[pos]);
    if (p != t.byPath.end()) {
        p->second.erase(pos);
        if (p->second.empty()) t.byPath.erase(p);
    }
    // The data table keeps no pointers; its `ptrAt` is empty and this part is skipped.
    if (pos < static_cast<int64_t>(t.ptrAt.size())) {
        auto q = t.byPtr.find(t.ptrAt[pos]);
        if (q != t.byPtr.end()) {
            q->second.erase(pos);
            if (q->second.empty()) t.byPtr.erase(q);
        }
    }
}

// A position inside the table is replaced, any other is appended, so a new one must be exactly the
// next. The table build counts up from 0, and the write functions accept at most the place behind
// the last record.
void Remember(PathTable& t, int64_t pos, const std::string& path, int32_t ptr, bool withPtr) {
    if (pos < static_cast<int64_t>(t.pathAt.size())) {
        // Forget looks up the old path and pointer, so it must run before they are overwritten.
        Forget(t, pos);
        t.pathAt[pos] = path;
        if (withPtr) t.ptrAt[pos] = ptr;
    } else {
        t.pathAt.push_back(path);
        if (withPtr) t.ptrAt.push_back(ptr);
    }
    // The header keeps its place in `pathAt`, so that subscripts equal record positions, but no
    // lookup can find it.
    if (pos == 0) return;
    t.byPath[path].insert(pos);
    if (withPtr) t.byPtr[ptr].insert(pos);
}

void CutTable(PathTable& t, int64_t n) {
    n = std::max<int64_t>(n, 0);
    // The lookups are cleared first, while the paths and pointers that lead to them are still
    // there.
    for (int64_t pos = static_cast<int64_t>(t.pathAt.size()) - 1; pos >= n; --pos) Forget(t, pos);
    if (n < static_cast<int64_t>(t.pathAt.size())) t.pathAt.resize(n);
    if (n < static_cast<int64_t>(t.ptrAt.size())) t.ptrAt.resize(n);
}

// Keeps the first failure of the pair; 0 is none. True when `code` failed.
bool Note(const DatabasePair& db, const platform::RecordFile& file, int code) {
    if (code == 0) return false;
    if (!db.failure) db.failure = file.Failure(code);
    return true;
}

// Calls `take(position, record bytes)` for every whole record of `file`,
// read in large blocks: a table build reads the file once, front to back.
// A record that cannot be read ends the walk with the pair's failure.
template <size_t Size, typename Take>
void ForEachRecord(const DatabasePair& db, const platform::RecordFile& file, Take take) {
    if (Failed(db)) return;
    const int64_t count = file.Count();
    std::ifstream in(file.Path(), std::ios::binary);
    constexpr int64_t kBlock = 512;
    std::vector<unsigned char> block(Size * kBlock);
    for (int64_t pos = 0; pos < count; pos += kBlock) {
        // The last block may be shorter: 1000 records are read as 512 and 488.
        int64_t n = std::min(kBlock, count - pos);
        // A short read hands out nothing from its block, so the fallback starts at `pos` and no
        // record is taken twice.
        if (!in.read(reinterpret_cast<char*>(block.data()),
                     static_cast<std::streamsize>(n * Size))) {
            // The file changed under us: fall back to the checked reads.
            for (int64_t p = pos; p < count; ++p) {
                std::array<unsigned char, Size> one;
                if (Note(db, file, file.Read(p, one))) return;
                take(p, std::span<const unsigned char, Size>(one));
            }
            return;
        }
        for (int64_t i = 0; i < n; ++i)
            take(pos + i, std::span<const unsigned char, Size>(block.data() + i * Size, Size));
    }
}

PathTable& DatTable(DatabasePair& db) {
    PathTable& t = db.datTable;
    if (!t.built) {
        t = PathTable{};
        t.pathAt.reserve(DatCount(db));
        ForEachRecord<common::kDataRecordSize>(
            db, db.dataFile,
            [&t](int64_t pos, std::span<const unsigned char, common::kDataRecordSize> r) {
                Remember(t, pos, common::DecodeData(r).path, 0, false);
            });
        // This is set even when the walk broke off on a failure. The table is then incomplete, and
        // callers must test Failed before they act on it.
        t.built = true;
    }
    return t;
}

PathTable& NdxTable(DatabasePair& db) {
    PathTable& t = db.ndxTable;
    if (!t.built) {
        t = PathTable{};
        t.pathAt.reserve(NdxCount(db));
        t.ptrAt.reserve(NdxCount(db));
        ForEachRecord<common::kIndexRecordSize>(
            db, db.indexFile,
            [&t](int64_t pos, std::span<const unsigned char, common::kIndexRecordSize> r) {
                // The pointer is remembered as stored, whether or not it reaches a data record;
                // StrayOwnerByPath relies on finding the wrong ones here.
                IndexRecord x = common::DecodeIndex(r);
                Remember(t, pos, x.path, x.DatPos, true);
            });
        t.built = true;
    }
    return t;
}

// The spelling on disk of a file the program names itself.
std::string OnDisk(const std::string& name) {
    if (name.find('/') == std::string::npos) return platform::ResolveName("", name);
    return platform::ResolvePath(name);
}

// A refused position is told to the user but is no failure of the pair, so the steps that follow
// still run.
void Refused(int64_t n) { WriteLnNumber("database error: entry: ", n); }

// The index entry to repoint after the data record with `path` moved away
// from position `from`. A path held by exactly one index entry names it;
// an empty path names nothing, and a path held by several is ambiguous, so
// then the entry that pointed to the old position is the one.
int64_t IndexEntryOfMoved(DatabasePair& db, const std::string& path, int64_t from) {
    if (!path.empty()) {
        int64_t holders = NdxPathCount(db, path);
        // No entry names this path, so nothing is repointed, even if some entry with another path
        // points to `from`.
        if (holders == 0) return 0;
        if (holders == 1) return FindNdxByPath(db, path);
    }
    int64_t e = FindNdxByPointer(db, from);
    // With entries 3 and 7 both holding the path and 7 pointing to `from`, the answer is 7. Only
    // when no entry points there does one of the path's holders stand in.
    if (e >= 1 || path.empty()) return e;
    return FindNdxByPath(db, path);
}

// Fills place p with the last data record, cuts the file and repoints the moved record's index
// entry. With 10 records and p = 4, record 9 is copied to 4, the file is cut to 9 records, and the
// entry that pointed to 9 gets DatPos 4.
void MoveLastDat(DatabasePair& db, int64_t p, bool withMessages) {
    int64_t last = DatCount(db) - 1;
    // Only the header is left, and it must stay.
    if (last < 1) return;
    if (p == last) {
        TruncateDat(db, last);
        return;
    }
    DataRecord moved;
    ReadDat(db, last, moved);
    // The copy comes before the cut; the other way round, a failed write would lose the record.
    WriteDat(db, p, moved);
    TruncateDat(db, last);
    if (Failed(db)) return;
    // The index still holds the old pointer here, so the entry can be found by `last` although
    // that data record is gone.
    int64_t e = IndexEntryOfMoved(db, moved.path, last);
    if (Failed(db)) return;
    if (e < 1) {
        if (!withMessages) return;
        WriteLnNumber("newpos : ", e);
    }
    // With no entry found, the read and the write below are refused with
    // their messages and no index entry changes.
    IndexRecord owner;
    ReadNdx(db, e, owner);
    owner.DatPos = static_cast<int32_t>(p);
    WriteNdx(db, e, owner);
}

int64_t PointerCount(DatabasePair& db, int64_t datPos) {
    PathTable& t = NdxTable(db);
    auto q = t.byPtr.find(static_cast<int32_t>(datPos));
    return q == t.byPtr.end() ? 0 : static_cast<int64_t>(q->second.size());
}

// An index entry naming `path` whose pointer does not reach a data record
// of that path: the lost owner of such a record.
int64_t StrayOwnerByPath(DatabasePair& db, const std::string& path) {
    // Both tables are needed: the index gives the entries that name the path, the data table tells
    // whether their pointers reach it.
    PathTable& t = NdxTable(db);
    PathTable& d = DatTable(db);
    auto p = t.byPath.find(path);
    if (p == t.byPath.end()) return 0;
    for (int64_t e : p->second) {
        int64_t ptr = t.ptrAt[e];
        bool reaches =
            ptr >= 1 && ptr < static_cast<int64_t>(d.pathAt.size()) && d.pathAt[ptr] == path;
        if (!reaches) return e;
    }
    return 0;
}

}  // namespace

// The counts include the header: entries stand at 1 to count - 1, and a freshly created file
// counts 1.
int64_t DatCount(const DatabasePair& db) { return db.dataFile.Count(); }
int64_t NdxCount(const DatabasePair& db) { return db.indexFile.Count(); }

void ReadDat(const DatabasePair& db, int64_t n, DataRecord& record) {
    if (Failed(db)) return;
    // A refused or failed range check leaves `record` as the caller passed it.
    if (n < 1 || n >= DatCount(db)) return Refused(n);
    Note(db, db.dataFile, common::ReadData(db.dataFile, n, record));
}

void ReadNdx(const DatabasePair& db, int64_t n, IndexRecord& record) {
    if (Failed(db)) return;
    if (n < 1 || n >= NdxCount(db)) return Refused(n);
    Note(db, db.indexFile, common::ReadIndex(db.indexFile, n, record));
}

// Writing beyond the end would leave a hole of zero records, so only
// existing positions and the one behind the last are accepted.
void WriteDat(DatabasePair& db, int64_t n, const DataRecord& record) {
    if (Failed(db)) return;
    if (n < 1 || n > DatCount(db)) return Refused(n);
    // The table follows only a write that succeeded, so it does not run ahead of the file.
    if (Note(db, db.dataFile, common::WriteData(db.dataFile, n, record))) return;
    // The path is cut to the record's capacity, so that the table holds what a rebuild from the
    // file would give. A table not yet built needs no update; it will read the new record itself.
    if (db.datTable.built)
        Remember(db.datTable, n, common::Cut(record.path, common::kRecordTextCapacity), 0, false);
}

void WriteNdx(DatabasePair& db, int64_t n, const IndexRecord& record) {
    if (Failed(db)) return;
    if (n < 1 || n > NdxCount(db)) return Refused(n);
    if (Note(db, db.indexFile, common::WriteIndex(db.indexFile, n, record))) return;
    if (db.ndxTable.built)
        Remember(db.ndxTable, n, common::Cut(record.path, common::kRecordTextCapacity),
                 record.DatPos, true);
}

void TruncateDat(DatabasePair& db, int64_t n) {
    if (Failed(db) || Note(db, db.dataFile, db.dataFile.Truncate(n))) return;
    if (db.datTable.built) CutTable(db.datTable, n);
}

void TruncateNdx(DatabasePair& db, int64_t n) {
    if (Failed(db) || Note(db, db.indexFile, db.indexFile.Truncate(n))) return;
    if (db.ndxTable.built) CutTable(db.ndxTable, n);
}

int64_t FindDatByPath(DatabasePair& db, const std::string& path) {
    PathTable& t = DatTable(db);
    auto p = t.byPath.find(path);
    return p == t.byPath.end() ? 0 : *p->second.begin();
}

int64_t FindNdxByPath(DatabasePair& db, const std::string& path) {
    PathTable& t = NdxTable(db);
    auto p = t.byPath.find(path);
    return p == t.byPath.end() ? 0 : *p->second.begin();
}

int64_t FindNdxByPointer(DatabasePair& db, int64_t datPos) {
    // The table's keys have 32 bits. Without this test 4294967301 would be cast to 5 and find the
    // entries of record 5.
    if (datPos < INT32_MIN || datPos > INT32_MAX) return 0;
    PathTable& t = NdxTable(db);
    auto q = t.byPtr.find(static_cast<int32_t>(datPos));
    return q == t.byPtr.end() ? 0 : *q->second.begin();
}

int64_t NdxPathCount(DatabasePair& db, const std::string& path) {
    PathTable& t = NdxTable(db);
    auto p = t.byPath.find(path);
    return p == t.byPath.end() ? 0 : static_cast<int64_t>(p->second.size());
}

// A record is owned when an entry with its path points to it. Failing that, an entry that names
// the path but points elsewhere owns one record only, the one FindDatByPath answers; further
// records with the same path count as not owned.
bool DatRecordOwned(DatabasePair& db, int64_t n) {
    PathTable& t = NdxTable(db);
    PathTable& d = DatTable(db);
    if (n < 1 || n >= static_cast<int64_t>(d.pathAt.size())) return false;
    const std::string path = d.pathAt[n];
    auto p = t.byPath.find(path);
    if (p == t.byPath.end()) return false;
    for (int64_t e : p->second)
        if (t.ptrAt[e] == n) return true;
    return StrayOwnerByPath(db, path) != 0 && FindDatByPath(db, path) == n;
}

// With entries 3 and 8 both naming a path and pointing to its record 5, entry 8 repeats and entry
// 3 does not, so one of them remains if the repeats are deleted. An entry whose pointer misses its
// path is no repeat.
bool NdxEntryRepeats(DatabasePair& db, int64_t e) {
    PathTable& t = NdxTable(db);
    PathTable& d = DatTable(db);
    if (e < 1 || e >= static_cast<int64_t>(t.pathAt.size())) return false;
    const int64_t ptr = t.ptrAt[e];
    const std::string& path = t.pathAt[e];
    if (ptr < 1 || ptr >= static_cast<int64_t>(d.pathAt.size()) || d.pathAt[ptr] != path)
        return false;
    for (int64_t f : t.byPath.at(path))
        if (f < e && t.ptrAt[f] == ptr) return true;
    return false;
}

void MoveLastDatTo(DatabasePair& db, int64_t p) { MoveLastDat(db, p, true); }
void DeleteDat(DatabasePair& db, int64_t n) { MoveLastDat(db, n, false); }

// The former last entry now stands at n, so a caller walking the index must look at n again. If n
// is the last entry, it is written onto itself and then cut off.
void DeleteNdx(DatabasePair& db, int64_t n) {
    int64_t last = NdxCount(db) - 1;
    if (last < 1 || Failed(db)) return;
    IndexRecord moved;
    ReadNdx(db, last, moved);
    WriteNdx(db, n, moved);
    TruncateNdx(db, last);
}

void DeleteEntry(DatabasePair& db, int64_t n) {
    if (Failed(db)) return;
    if (n < 1 || n >= NdxCount(db)) return Refused(n);
    IndexRecord entry;
    if (Note(db, db.indexFile, common::ReadIndex(db.indexFile, n, entry))) return;
    // A pointer outside the data records has nothing to delete, and only the index entry goes.
    // Moving a data record rewrites an index entry but moves none, so n still names the same entry
    // afterwards.
    if (entry.DatPos >= 1 && entry.DatPos <= DatCount(db) - 1) MoveLastDatTo(db, entry.DatPos);
    DeleteNdx(db, n);
}

void DeleteDatEntry(DatabasePair& db, int64_t n, OwnerSearch how) {
    if (Failed(db)) return;
    if (n < 1 || n >= DatCount(db)) return Refused(n);
    PathTable& t = NdxTable(db);
    if (Failed(db)) return;
    // Entry n points to record n and no other entry does, so DeleteEntry can remove both without a
    // search by path.
    if (n < static_cast<int64_t>(t.ptrAt.size()) && t.ptrAt[n] == n && PointerCount(db, n) == 1) {
        DeleteEntry(db, n);
        return;
    }
    const PathTable& d = DatTable(db);
    if (Failed(db)) return;
    const std::string path = d.pathAt[n];
    bool owned = false;
    // The search starts again after each deletion, because DeleteNdx moves another entry into the
    // freed place. The Failed test ends the loop: after a failure DeleteNdx changes nothing and
    // the same entry would be found forever.
    for (int64_t e = FindNdxByPointer(db, n); e >= 1 && !Failed(db); e = FindNdxByPointer(db, n)) {
        DeleteNdx(db, e);
        owned = true;
    }
    // Only when no pointer led to the record is an entry looked for by path, and only one whose
    // own pointer does not reach a record of that path.
    if (!owned && how == OwnerSearch::PointerOrPath && !path.empty()) {
        int64_t e = StrayOwnerByPath(db, path);
        if (e >= 1) DeleteNdx(db, e);
    }
    // This must come after the index deletions. The moved record's entry will point to n from here
    // on, and the loop above would delete it as well.
    MoveLastDatTo(db, n);
}

namespace {

// False, with the pair's failure, when a file failed.
bool WriteHeaders(const DatabasePair& db, platform::RecordFile& dat, platform::RecordFile& ndx) {
    // The chain stops at the first failure, so the index file is left alone when the data file
    // could not be emptied and given its header.
    return !Note(db, dat, dat.Truncate(0)) &&
           !Note(db, dat, common::WriteData(dat, 0, common::DataHeader())) &&
           !Note(db, ndx, ndx.Truncate(0)) &&
           !Note(db, ndx, common::WriteIndex(ndx, 0, common::IndexHeader()));
}

void ReportInUse(const DatabasePair& db) {
    common::WriteLnColor(con::LightRed, "The database files");
    con::WriteLn(db.dataFileName);
    con::WriteLn(db.indexFileName);
    common::WriteLnColor(con::LightRed,
                         "are in use by another program (a robot run or another curator).");
}

// Opens (or creates) one file of the pair without emptying it; false,
// with the pair's failure, when it cannot be.
bool OpenKeeping(const DatabasePair& db, platform::RecordFile& f, const std::string& fileName,
                 int size) {
    const std::string name = OnDisk(fileName);
    return !Note(db, f, platform::PathExists(name) ? f.Open(name, size) : f.Create(name, size));
}

}  // namespace

bool CreateDatabase(DatabasePair& db) {
    // The tables describe the old contents, which are about to go.
    ResetPathTables(db);
    if (Failed(db)) return false;
    // An open pair already holds the lock from OpenPair, so its own files are rewritten in place.
    if (PairIsOpen(db)) {
        if (!WriteHeaders(db, db.dataFile, db.indexFile)) return false;
    } else {
        // These files are local: `db` stays closed, and the caller still has to call OpenPair.
        platform::RecordFile dat, ndx;
        if (!OpenKeeping(db, dat, db.dataFileName, common::kDataRecordSize)) return false;
        // Nothing is emptied before the lock is held, since another program may be using the
        // files. The lock on the data file stands for the whole pair.
        if (!dat.TryLock()) {
            ReportInUse(db);
            common::WriteLnColor(con::LightRed, "Database is not created.");
            return false;
        }
        if (!OpenKeeping(db, ndx, db.indexFileName, common::kIndexRecordSize)) return false;
        if (!WriteHeaders(db, dat, ndx)) return false;
    }
    con::WriteLn("Database is created.");
    return true;
}

// Works from the file sizes alone, without opening or locking the pair. A negative size counts as
// no records, and a partial record at the end is dropped by the division. With 41 data and 38
// index records the answer is 40, the larger count less the header.
int64_t PairEntries(const DatabasePair& db) {
    auto records = [](const std::string& fileName, int64_t size) {
        const int64_t bytes = platform::FileSize(OnDisk(fileName));
        return bytes < 0 ? 0 : bytes / size;
    };
    const int64_t most = std::max(records(db.dataFileName, common::kDataRecordSize),
                                  records(db.indexFileName, common::kIndexRecordSize));
    return std::max<int64_t>(most - 1, 0);
}

bool OpenPair(DatabasePair& db) {
    ClosePair(db);
    if (Failed(db)) return false;
    if (Note(db, db.dataFile, db.dataFile.Open(OnDisk(db.dataFileName), common::kDataRecordSize)))
        return false;
    // A pair in use is reported but not noted as a failure, so the caller can try again later with
    // the same `db`.
    if (!db.dataFile.TryLock()) {
        db.dataFile.Close();
        ReportInUse(db);
        return false;
    }
    if (Note(db, db.indexFile,
             db.indexFile.Open(OnDisk(db.indexFileName), common::kIndexRecordSize))) {
        // The data file is closed again, so that after a failed call neither file is open.
        db.dataFile.Close();
        return false;
    }
    ResetPathTables(db);
    return true;
}

void ClosePair(DatabasePair& db) {
    // The index is closed first, while the data file, whose lock covers both, is still open.
    db.indexFile.Close();
    db.dataFile.Close();
    ResetPathTables(db);
}

bool PairIsOpen(const DatabasePair& db) { return db.dataFile.IsOpen() && db.indexFile.IsOpen(); }

// Empty tables are not marked as built, so the next lookup reads the files again.
void ResetPathTables(DatabasePair& db) {
    db.datTable = PathTable{};
    db.ndxTable = PathTable{};
}

}  // namespace curator
