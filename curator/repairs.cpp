#include "curator/repairs.h"

#include <string>

#include "common/routines.h"
#include "curator/database.h"
#include "curator/ui.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/lifecycle.h"

namespace curator {
namespace {

using std::to_string;

// A key typed during a pass; true when it is the (lower-case) q that
// stops the pass. The key is the pass's own: it never reaches the view or
// menu the pass was started from. The end of keyboard input does not cut a
// pass short: the next dialog that needs a key ends the program.
bool QuitTyped() {
    if (!kbd::KeyPressed() || kbd::InputEnded()) return false;
    return common::WaitKey() == 'q';
}

// The pass stops here: a file of the pair failed, or a signal came.
bool Stopped(const DatabasePair& db) { return Failed(db) || platform::EndAsked() != 0; }

// Walks positions 1 to the last of the file that `count` measures.
// `examine` answers true when it removed the entry at the position: the
// last entry has moved into it, so the same position comes next, and the
// end comes one closer. A q typed in between ends the walk, and so does
// the end of the session.
template <typename Examine>
void WalkUntilQuit(DatabasePair& db, int64_t (*count)(const DatabasePair&), Examine examine) {
    int64_t last = count(db) - 1;
    int64_t n = 1;
    while (n <= last) {
        bool removed = examine(n);
        if (Stopped(db)) return;
        if (removed) last = count(db) - 1;
        if (QuitTyped()) return;
        if (!removed) ++n;
    }
}

// Removes the empty data entry at `n`. On aligned files that is
// DeleteEntry(db, n); otherwise the index entries that point to it go with it,
// and no other data record is touched.
void KillEmpty(DatabasePair& db, int64_t n) { DeleteDatEntry(db, n, OwnerSearch::Pointer); }

// One phase of the ownerless pass: the entries of one file whose path the
// other file does not hold.
struct OwnerlessPhase {
    const char* progress;   // "parsing NDX nr.:"
    const char* entryName;  // "the NDX-Entry "
    int64_t (*count)(const DatabasePair& db);
    std::string (*pathAt)(const DatabasePair& db, int64_t n);
    bool (*owned)(DatabasePair& db, int64_t n);
    void (*remove)(DatabasePair& db, int64_t n);
};

std::string NdxPath(const DatabasePair& db, int64_t n) {
    common::IndexRecord entry;
    ReadNdx(db, n, entry);
    return entry.path;
}

std::string DatPath(const DatabasePair& db, int64_t n) {
    common::DataRecord record;
    ReadDat(db, n, record);
    return record.path;
}

// Ownership is one to one, so that a pair left with two records of one
// path (an object recorded again after an interrupted run) or two entries
// for one record comes out with one index entry per data record.
bool NdxOwned(DatabasePair& db, int64_t n) {
    return FindDatByPath(db, NdxPath(db, n)) != 0 && !NdxEntryRepeats(db, n);
}

void KillOwnerless(DatabasePair& db, const OwnerlessPhase& phase) {
    con::ClrScr();
    WalkUntilQuit(db, phase.count, [&](int64_t n) {
        ClearRow(1);
        ClearRow(2);
        GotoRow(1);
        con::WriteLn(phase.progress + to_string(n) + " q=quit");
        const std::string path = phase.pathAt(db, n);
        if (Failed(db) || phase.owned(db, n) || Failed(db)) return false;
        ClearRow(5);
        GotoRow(5);
        con::WriteLn(phase.entryName + to_string(n) + ": " + path + "is ownerless.");
        con::WriteLn("I kill it now.");
        phase.remove(db, n);
        return true;
    });
}

}  // namespace

void KillEmptyEntries(DatabasePair& db) {
    ResetPathTables(db);
    con::ClrScr();
    GotoRow(1);
    con::WriteLn("Killing empty entrys... (q = quit)");
    WalkUntilQuit(db, DatCount, [&db](int64_t n) {
        ClearRow(3);
        ClearRow(4);
        GotoRow(3);
        con::WriteLn("parsing no. :" + to_string(n));
        common::DataRecord record;
        ReadDat(db, n, record);
        if (Failed(db) || !record.path.empty()) return false;
        ClearRow(5);
        GotoRow(5);
        con::WriteLn("killing empty entry no. :" + to_string(n));
        KillEmpty(db, n);
        if (Failed(db)) return true;
        ClearRow(6);
        GotoRow(6);
        con::WriteLn("size of file: " + to_string(DatCount(db) - 1));
        return true;
    });
}

// A q ends the phase it is typed in; the data phase runs after a stopped
// index phase all the same.
void DeleteOwnerlessEntries(DatabasePair& db) {
    ResetPathTables(db);
    KillOwnerless(db,
                  {"parsing NDX nr.:", "the NDX-Entry ", NdxCount, NdxPath, NdxOwned, DeleteNdx});
    if (Stopped(db)) return;
    KillOwnerless(
        db, {"parsing DAT nr.:", "the DAT-Entry ", DatCount, DatPath, DatRecordOwned, DeleteDat});
}

bool CorrectIndexEntry(DatabasePair& db, int64_t position, common::IndexRecord entry) {
    con::WriteLn("NDX entry " + entry.path);
    con::WriteLn("points to DAT entry " + to_string(entry.DatPos) + ", which cannot be correct.");
    con::WriteLn("I am correcting this now...");
    int64_t p = FindDatByPath(db, entry.path);
    if (Failed(db)) return false;
    if (p >= 1) {
        WriteLnNumber("new position is: ", p);
        // The user has read the line; the key means nothing else.
        if (!common::AskKey()) return false;
        entry.DatPos = static_cast<int32_t>(p);
        WriteNdx(db, position, entry);
        return false;
    }
    con::WriteLn("This entry is not in the DAT. So I will kill this entry.");
    if (!common::AskKey()) return false;
    DeleteNdx(db, position);
    return true;
}

void DeleteBadEntries(DatabasePair& db) {
    ResetPathTables(db);
    int64_t n = 1;
    int64_t last = NdxCount(db) - 1;
    while (n <= last) {
        if (Stopped(db)) return;  // this pass reads no keys to notice a signal by
        con::ClrScr();
        con::WriteLn("parsing no. :" + to_string(n));
        common::IndexRecord entry;
        ReadNdx(db, n, entry);
        if (Failed(db)) return;
        const int32_t ptr = entry.DatPos;
        if (ptr < 1 || ptr > DatCount(db) - 1) {
            if (CorrectIndexEntry(db, n, entry))
                last = NdxCount(db) - 1;
            else
                ++n;
            continue;
        }
        common::DataRecord record;
        ReadDat(db, ptr, record);
        if (Failed(db)) return;
        if (entry.path != record.path) {
            ClearRow(3);
            GotoRow(3);
            con::WriteLn("deleting entry: " + to_string(n));
            con::WriteLn("ndx: " + entry.path);
            con::WriteLn("dat: " + record.path);
            DeleteEntry(db, n);
            if (Failed(db)) return;
            WriteLnNumber("database size: ", NdxCount(db));
            last = NdxCount(db) - 1;
            continue;
        }
        ++n;
    }
}

}  // namespace curator
