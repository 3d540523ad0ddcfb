#include "curator/database.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/routines.h"
#include "common/text.h"
#include "curator/state.h"
#include "curator/ui.h"
#include "platform/console.h"
#include "platform/files.h"

namespace curator {
namespace {

using common::DataRecord;
using common::IndexRecord;

// The paths of one file by position, and the positions (from 1 up) by
// path; for the index file also by pointer.
struct PathTable {
    bool built = false;
    std::vector<std::string> pathAt;
    std::vector<int32_t> ptrAt;
    std::unordered_map<std::string, std::set<int64_t>> byPath;
    std::unordered_map<int32_t, std::set<int64_t>> byPtr;
};

PathTable datTable;
PathTable ndxTable;

void Forget(PathTable& t, int64_t pos) {
    if (pos == 0) return;
    auto p = t.byPath.find(t.pathAt[pos]);
    if (p != t.byPath.end()) {
        p->second.erase(pos);
        if (p->second.empty()) t.byPath.erase(p);
    }
    if (pos < static_cast<int64_t>(t.ptrAt.size())) {
        auto q = t.byPtr.find(t.ptrAt[pos]);
        if (q != t.byPtr.end()) {
            q->second.erase(pos);
            if (q->second.empty()) t.byPtr.erase(q);
        }
    }
}

void Remember(PathTable& t, int64_t pos, const std::string& path, int32_t ptr, bool withPtr) {
    if (pos < static_cast<int64_t>(t.pathAt.size())) {
        Forget(t, pos);
        t.pathAt[pos] = path;
        if (withPtr) t.ptrAt[pos] = ptr;
    } else {
        t.pathAt.push_back(path);
        if (withPtr) t.ptrAt.push_back(ptr);
    }
    if (pos == 0) return;
    t.byPath[path].insert(pos);
    if (withPtr) t.byPtr[ptr].insert(pos);
}

void CutTable(PathTable& t, int64_t n) {
    n = std::max<int64_t>(n, 0);
    for (int64_t pos = static_cast<int64_t>(t.pathAt.size()) - 1; pos >= n; --pos) Forget(t, pos);
    if (n < static_cast<int64_t>(t.pathAt.size())) t.pathAt.resize(n);
    if (n < static_cast<int64_t>(t.ptrAt.size())) t.ptrAt.resize(n);
}

// Calls `take(position, record bytes)` for every whole record of `file`,
// read in large blocks: a table build reads the file once, front to back.
template <size_t Size, typename Take>
void ForEachRecord(const platform::RecordFile& file, Take take) {
    const int64_t count = file.Count();
    std::ifstream in(file.Path(), std::ios::binary);
    constexpr int64_t kBlock = 512;
    std::vector<unsigned char> block(Size * kBlock);
    for (int64_t pos = 0; pos < count; pos += kBlock) {
        int64_t n = std::min(kBlock, count - pos);
        if (!in.read(reinterpret_cast<char*>(block.data()),
                     static_cast<std::streamsize>(n * Size))) {
            // The file changed under us: fall back to the checked reads.
            for (int64_t p = pos; p < count; ++p) {
                std::array<unsigned char, Size> one;
                file.Read(p, one);
                take(p, std::span<const unsigned char, Size>(one));
            }
            return;
        }
        for (int64_t i = 0; i < n; ++i)
            take(pos + i, std::span<const unsigned char, Size>(block.data() + i * Size, Size));
    }
}

PathTable& DatTable() {
    if (!datTable.built) {
        datTable = PathTable{};
        datTable.pathAt.reserve(DatCount());
        ForEachRecord<common::kDataRecordSize>(
            run.dataFile,
            [](int64_t pos, std::span<const unsigned char, common::kDataRecordSize> r) {
                Remember(datTable, pos, common::DecodeData(r).path, 0, false);
            });
        datTable.built = true;
    }
    return datTable;
}

PathTable& NdxTable() {
    if (!ndxTable.built) {
        ndxTable = PathTable{};
        ndxTable.pathAt.reserve(NdxCount());
        ndxTable.ptrAt.reserve(NdxCount());
        ForEachRecord<common::kIndexRecordSize>(
            run.indexFile,
            [](int64_t pos, std::span<const unsigned char, common::kIndexRecordSize> r) {
                IndexRecord x = common::DecodeIndex(r);
                Remember(ndxTable, pos, x.path, x.DatPos, true);
            });
        ndxTable.built = true;
    }
    return ndxTable;
}

// The spelling on disk of a file the program names itself.
std::string OnDisk(const std::string& name) {
    if (name.find('/') == std::string::npos) return platform::ResolveName("", name);
    return platform::ResolvePath(name);
}

void Refused(int64_t n) { WriteLnNumber("database error: entry: ", n); }

// The index entry to repoint after the data record with `path` moved away
// from position `from`. A path held by exactly one index entry names it;
// an empty path names nothing, and a path held by several is ambiguous, so
// then the entry that pointed to the old position is the one.
int64_t IndexEntryOfMoved(const std::string& path, int64_t from) {
    if (!path.empty()) {
        int64_t holders = NdxPathCount(path);
        if (holders == 0) return 0;
        if (holders == 1) return FindNdxByPath(path);
    }
    int64_t e = FindNdxByPointer(from);
    if (e >= 1 || path.empty()) return e;
    return FindNdxByPath(path);
}

void MoveLastDat(int64_t p, bool withMessages) {
    int64_t last = DatCount() - 1;
    if (last < 1) return;
    if (p == last) {
        TruncateDat(last);
        return;
    }
    DataRecord moved;
    ReadDat(last, moved);
    WriteDat(p, moved);
    TruncateDat(last);
    int64_t e = IndexEntryOfMoved(moved.path, last);
    if (e < 1) {
        if (!withMessages) return;
        WriteLnNumber("newpos : ", e);
    }
    // With no entry found, the read and the write below are refused with
    // their messages and no index entry changes.
    IndexRecord owner;
    ReadNdx(e, owner);
    owner.DatPos = static_cast<int32_t>(p);
    WriteNdx(e, owner);
}

int64_t PointerCount(int64_t datPos) {
    PathTable& t = NdxTable();
    auto q = t.byPtr.find(static_cast<int32_t>(datPos));
    return q == t.byPtr.end() ? 0 : static_cast<int64_t>(q->second.size());
}

// An index entry naming `path` whose pointer does not reach a data record
// of that path: the lost owner of such a record.
int64_t StrayOwnerByPath(const std::string& path) {
    PathTable& t = NdxTable();
    PathTable& d = DatTable();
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

int64_t DatCount() { return run.dataFile.Count(); }
int64_t NdxCount() { return run.indexFile.Count(); }

void ReadDat(int64_t n, DataRecord& record) {
    if (n < 1 || n >= DatCount()) return Refused(n);
    record = common::ReadData(run.dataFile, n);
}

void ReadNdx(int64_t n, IndexRecord& record) {
    if (n < 1 || n >= NdxCount()) return Refused(n);
    record = common::ReadIndex(run.indexFile, n);
}

// Writing beyond the end would leave a hole of zero records, so only
// existing positions and the one behind the last are accepted.
void WriteDat(int64_t n, const DataRecord& record) {
    if (n < 1 || n > DatCount()) return Refused(n);
    common::WriteData(run.dataFile, n, record);
    if (datTable.built)
        Remember(datTable, n, common::Cut(record.path, common::kRecordTextCapacity), 0, false);
}

void WriteNdx(int64_t n, const IndexRecord& record) {
    if (n < 1 || n > NdxCount()) return Refused(n);
    common::WriteIndex(run.indexFile, n, record);
    if (ndxTable.built)
        Remember(ndxTable, n, common::Cut(record.path, common::kRecordTextCapacity), record.DatPos,
                 true);
}

void TruncateDat(int64_t n) {
    run.dataFile.Truncate(n);
    if (datTable.built) CutTable(datTable, n);
}

void TruncateNdx(int64_t n) {
    run.indexFile.Truncate(n);
    if (ndxTable.built) CutTable(ndxTable, n);
}

int64_t FindDatByPath(const std::string& path) {
    PathTable& t = DatTable();
    auto p = t.byPath.find(path);
    return p == t.byPath.end() ? 0 : *p->second.begin();
}

int64_t FindNdxByPath(const std::string& path) {
    PathTable& t = NdxTable();
    auto p = t.byPath.find(path);
    return p == t.byPath.end() ? 0 : *p->second.begin();
}

int64_t FindNdxByPointer(int64_t datPos) {
    if (datPos < INT32_MIN || datPos > INT32_MAX) return 0;
    PathTable& t = NdxTable();
    auto q = t.byPtr.find(static_cast<int32_t>(datPos));
    return q == t.byPtr.end() ? 0 : *q->second.begin();
}

int64_t NdxPathCount(const std::string& path) {
    PathTable& t = NdxTable();
    auto p = t.byPath.find(path);
    return p == t.byPath.end() ? 0 : static_cast<int64_t>(p->second.size());
}

bool DatRecordOwned(int64_t n) {
    PathTable& t = NdxTable();
    PathTable& d = DatTable();
    if (n < 1 || n >= static_cast<int64_t>(d.pathAt.size())) return false;
    const std::string path = d.pathAt[n];
    auto p = t.byPath.find(path);
    if (p == t.byPath.end()) return false;
    for (int64_t e : p->second)
        if (t.ptrAt[e] == n) return true;
    return StrayOwnerByPath(path) != 0 && FindDatByPath(path) == n;
}

bool NdxEntryRepeats(int64_t e) {
    PathTable& t = NdxTable();
    PathTable& d = DatTable();
    if (e < 1 || e >= static_cast<int64_t>(t.pathAt.size())) return false;
    const int64_t ptr = t.ptrAt[e];
    const std::string& path = t.pathAt[e];
    if (ptr < 1 || ptr >= static_cast<int64_t>(d.pathAt.size()) || d.pathAt[ptr] != path)
        return false;
    for (int64_t f : t.byPath.at(path))
        if (f < e && t.ptrAt[f] == ptr) return true;
    return false;
}

void MoveLastDatTo(int64_t p) { MoveLastDat(p, true); }
void DeleteDat(int64_t n) { MoveLastDat(n, false); }

void DeleteNdx(int64_t n) {
    int64_t last = NdxCount() - 1;
    if (last < 1) return;
    IndexRecord moved;
    ReadNdx(last, moved);
    WriteNdx(n, moved);
    TruncateNdx(last);
}

void DeleteEntry(int64_t n) {
    if (n < 1 || n >= NdxCount()) return Refused(n);
    IndexRecord entry = common::ReadIndex(run.indexFile, n);
    if (entry.DatPos >= 1 && entry.DatPos <= DatCount() - 1) MoveLastDatTo(entry.DatPos);
    DeleteNdx(n);
}

void DeleteDatEntry(int64_t n, OwnerSearch how) {
    if (n < 1 || n >= DatCount()) return Refused(n);
    PathTable& t = NdxTable();
    if (n < static_cast<int64_t>(t.ptrAt.size()) && t.ptrAt[n] == n && PointerCount(n) == 1) {
        DeleteEntry(n);
        return;
    }
    const std::string path = DatTable().pathAt[n];
    bool owned = false;
    for (int64_t e = FindNdxByPointer(n); e >= 1; e = FindNdxByPointer(n)) {
        DeleteNdx(e);
        owned = true;
    }
    if (!owned && how == OwnerSearch::PointerOrPath && !path.empty()) {
        int64_t e = StrayOwnerByPath(path);
        if (e >= 1) DeleteNdx(e);
    }
    MoveLastDatTo(n);
}

namespace {

void WriteHeaders(platform::RecordFile& dat, platform::RecordFile& ndx) {
    dat.Truncate(0);
    common::WriteData(dat, 0, common::DataHeader());
    ndx.Truncate(0);
    common::WriteIndex(ndx, 0, common::IndexHeader());
}

void ReportInUse() {
    common::WriteLnColor(con::LightRed, "The database files");
    con::WriteLn(run.dataFileName);
    con::WriteLn(run.indexFileName);
    common::WriteLnColor(con::LightRed,
                         "are in use by another program (a robot run or another curator).");
}

// Opens (or creates) one file of the pair without emptying it.
void OpenKeeping(platform::RecordFile& f, const std::string& fileName, int size) {
    const std::string name = OnDisk(fileName);
    if (platform::PathExists(name))
        f.Open(name, size);
    else
        f.Create(name, size);
}

}  // namespace

bool CreateDatabase() {
    ResetPathTables();
    if (PairIsOpen()) {
        WriteHeaders(run.dataFile, run.indexFile);
    } else {
        platform::RecordFile dat, ndx;
        OpenKeeping(dat, run.dataFileName, common::kDataRecordSize);
        if (!dat.TryLock()) {
            ReportInUse();
            common::WriteLnColor(con::LightRed, "Database is not created.");
            return false;
        }
        OpenKeeping(ndx, run.indexFileName, common::kIndexRecordSize);
        WriteHeaders(dat, ndx);
    }
    con::WriteLn("Database is created.");
    return true;
}

int64_t PairEntries() {
    auto records = [](const std::string& fileName, int64_t size) {
        const int64_t bytes = platform::FileSize(OnDisk(fileName));
        return bytes < 0 ? 0 : bytes / size;
    };
    const int64_t most = std::max(records(run.dataFileName, common::kDataRecordSize),
                                  records(run.indexFileName, common::kIndexRecordSize));
    return std::max<int64_t>(most - 1, 0);
}

bool OpenPair() {
    ClosePair();
    run.dataFile.Open(OnDisk(run.dataFileName), common::kDataRecordSize);
    if (!run.dataFile.TryLock()) {
        run.dataFile.Close();
        ReportInUse();
        return false;
    }
    run.indexFile.Open(OnDisk(run.indexFileName), common::kIndexRecordSize);
    ResetPathTables();
    return true;
}

void ClosePair() {
    run.indexFile.Close();
    run.dataFile.Close();
    ResetPathTables();
}

bool PairIsOpen() { return run.dataFile.IsOpen() && run.indexFile.IsOpen(); }

void ResetPathTables() {
    datTable = PathTable{};
    ndxTable = PathTable{};
}

}  // namespace curator
