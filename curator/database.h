// Access to one object database pair: entries read, written, found and
// removed with range checks, the pair's creation, and the pair's lock.
// Every function works on the DatabasePair it is handed.
//
// Positions count from 0; position 0 of each file is its header and is
// never read, written or removed here. Refused positions give the line
// "database error: entry: N" and change nothing.
//
// A file of the pair that fails (it cannot be opened, a read past its end,
// a full disk) ends the session: the first failure is kept in the pair,
// every operation after it does nothing and shows nothing, and the dialogs
// return up to the program's main, which reports it (Failed, failure).
//
// Lookups by path go through an in-memory table of each file's paths,
// built on first use and kept in step with every write and truncation,
// so that a repair pass over a large pair costs a table build plus one
// lookup per entry instead of a file scan per entry. ResetPathTables()
// drops the tables; the passes call it once at their start.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "platform/errors.h"
#include "platform/recordfile.h"

namespace curator {

constexpr char kDefaultDataName[] = "robot.dat";
constexpr char kDefaultIndexName[] = "robot.ndx";

// The paths of one file by position, and the positions (from 1 up) by
// path; for the index file also by pointer. Only this module reads and
// writes it.
struct PathTable {
    bool built = false;
    std::vector<std::string> pathAt;
    std::vector<int32_t> ptrAt;
    std::unordered_map<std::string, std::set<int64_t>> byPath;
    std::unordered_map<int32_t, std::set<int64_t>> byPtr;
};

// One pair: its names (the defaults until the database menu replaces
// them), the open files, their path tables and the first failure of the
// files. The data file carries the pair's lock while it is open.
struct DatabasePair {
    std::string dataFileName = kDefaultDataName;
    std::string indexFileName = kDefaultIndexName;
    platform::RecordFile dataFile;
    platform::RecordFile indexFile;
    PathTable datTable;
    PathTable ndxTable;
    // Readers of the pair note their failure too.
    mutable platform::RuntimeFailure failure;
};

inline bool Failed(const DatabasePair& db) { return static_cast<bool>(db.failure); }

int64_t DatCount(const DatabasePair& db);
int64_t NdxCount(const DatabasePair& db);
void ReadDat(const DatabasePair& db, int64_t n, common::DataRecord& record);
void ReadNdx(const DatabasePair& db, int64_t n, common::IndexRecord& record);
void WriteDat(DatabasePair& db, int64_t n, const common::DataRecord& record);
void WriteNdx(DatabasePair& db, int64_t n, const common::IndexRecord& record);
void TruncateDat(DatabasePair& db, int64_t n);
void TruncateNdx(DatabasePair& db, int64_t n);
int64_t FindDatByPath(DatabasePair& db, const std::string& path);
int64_t FindNdxByPath(DatabasePair& db, const std::string& path);
// The first index position whose DatPos is `datPos`, or 0.
int64_t FindNdxByPointer(DatabasePair& db, int64_t datPos);
// How many index entries hold `path`.
int64_t NdxPathCount(DatabasePair& db, const std::string& path);

// Data record `n` has an owner: an index entry of its path points at it,
// or an entry of its path points nowhere valid and `n` is the record the
// bad-entry pass would point it to.
bool DatRecordOwned(DatabasePair& db, int64_t n);
// Index entry `e` points at a record of its path that an earlier entry
// already points at: a second entry for one record.
bool NdxEntryRepeats(DatabasePair& db, int64_t e);

void MoveLastDatTo(DatabasePair& db, int64_t p);
void DeleteDat(DatabasePair& db, int64_t n);
void DeleteNdx(DatabasePair& db, int64_t n);
void DeleteEntry(DatabasePair& db, int64_t n);
// How DeleteDatEntry finds the index entries of a data record when the
// files are not aligned: by pointer only (an empty path names nothing),
// or by pointer and then by path.
enum class OwnerSearch { Pointer, PointerOrPath };

// Removes data entry `n` and the index entries that belong to it, never
// another data record. On aligned files (index entry n is the one entry
// pointing to n) this is DeleteEntry(db, n). Otherwise the index entries that
// point to n go; when none does and `how` allows it, the first index entry
// naming n's path that does not point at another record of that path.
void DeleteDatEntry(DatabasePair& db, int64_t n, OwnerSearch how);

// Creates the pair under its names, each file holding only its
// header. A pair that another process holds is left untouched; then the
// result is false and the reason has been written. False and nothing
// written when a file failed.
bool CreateDatabase(DatabasePair& db);

// How many entries the pair under its names holds, read from the
// sizes of its files without opening them: the larger record count of
// the two, less the header. 0 for a missing pair or headers alone.
int64_t PairEntries(const DatabasePair& db);

// Opens the pair under its names and takes its lock. False (with
// nothing opened) when another process holds it, or when a file failed.
bool OpenPair(DatabasePair& db);
void ClosePair(DatabasePair& db);
bool PairIsOpen(const DatabasePair& db);

void ResetPathTables(DatabasePair& db);

}  // namespace curator
