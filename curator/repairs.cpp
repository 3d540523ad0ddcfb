#include "curator/repairs.h"

#include <string>

#include "common/routines.h"
#include "curator/database.h"
#include "curator/state.h"
#include "curator/ui.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace curator {
namespace {

using std::to_string;

// A key typed during a pass; true when it is the (lower-case) q that
// stops the pass. The end of keyboard input does not cut a pass short:
// the next dialog that needs a key ends the program.
bool QuitTyped() {
    if (!kbd::KeyPressed() || kbd::InputEnded()) return false;
    run.currentKey = common::WaitKey();
    return run.currentKey == 'q';
}

// Removes the empty data entry at `n`. On aligned files that is
// DeleteEntry(n); otherwise the index entries that point to it go with it,
// and no other data record is touched.
void KillEmpty(int64_t n) { DeleteDatEntry(n, OwnerSearch::Pointer); }

// Phase 1 of the ownerless pass: index entries whose path no data record has.
void KillOwnerlessNdx() {
    con::ClrScr();
    int64_t last = NdxCount() - 1;
    run.currentEntry = 1;
    while (run.currentEntry <= last) {
        ClearRow(1);
        ClearRow(2);
        GotoRow(1);
        con::WriteLn("parsing NDX nr.:" + to_string(run.currentEntry) + " q=quit");
        ReadNdx(run.currentEntry, run.workNdx);
        bool removed = false;
        if (FindDatByPath(run.workNdx.path) == 0) {
            ClearRow(5);
            GotoRow(5);
            con::WriteLn("the NDX-Entry " + to_string(run.currentEntry) + ": " + run.workNdx.path +
                         "is ownerless.");
            con::WriteLn("I kill it now.");
            DeleteNdx(run.currentEntry);
            last = NdxCount() - 1;
            removed = true;
        }
        if (QuitTyped()) return;
        if (!removed) ++run.currentEntry;
    }
}

// Phase 2: data records whose path no index entry has.
void KillOwnerlessDat() {
    int64_t last = DatCount() - 1;
    run.currentEntry = 1;
    run.currentKey = ' ';
    con::ClrScr();
    while (run.currentEntry <= last) {
        ClearRow(1);
        ClearRow(2);
        GotoRow(1);
        con::WriteLn("parsing DAT nr.:" + to_string(run.currentEntry) + " q=quit");
        ReadDat(run.currentEntry, run.workDat);
        bool removed = false;
        if (FindNdxByPath(run.workDat.path) == 0) {
            ClearRow(5);
            GotoRow(5);
            con::WriteLn("the DAT-Entry " + to_string(run.currentEntry) + ": " + run.workDat.path +
                         "is ownerless.");
            con::WriteLn("I kill it now.");
            DeleteDat(run.currentEntry);
            last = DatCount() - 1;
            removed = true;
        }
        if (QuitTyped()) return;
        if (!removed) ++run.currentEntry;
    }
}

}  // namespace

void KillEmptyEntries() {
    ResetPathTables();
    con::ClrScr();
    GotoRow(1);
    con::WriteLn("Killing empty entrys... (q = quit)");
    int64_t last = DatCount() - 1;
    run.currentEntry = 1;
    run.currentKey = ' ';
    while (run.currentEntry <= last) {
        ClearRow(3);
        ClearRow(4);
        GotoRow(3);
        con::WriteLn("parsing no. :" + to_string(run.currentEntry));
        ReadDat(run.currentEntry, run.workDat);
        bool removed = false;
        if (run.workDat.path.empty()) {
            ClearRow(5);
            GotoRow(5);
            con::WriteLn("killing empty entry no. :" + to_string(run.currentEntry));
            KillEmpty(run.currentEntry);
            last = DatCount() - 1;
            ClearRow(6);
            GotoRow(6);
            con::WriteLn("size of file: " + to_string(last));
            removed = true;
        }
        if (QuitTyped()) return;
        if (!removed) ++run.currentEntry;
    }
}

void DeleteOwnerlessEntries() {
    ResetPathTables();
    KillOwnerlessNdx();
    KillOwnerlessDat();
    run.currentKey = ' ';
}

bool CorrectIndexEntry(int64_t position, common::IndexRecord entry) {
    con::WriteLn("NDX entry " + entry.path);
    con::WriteLn("points to DAT entry " + to_string(entry.DatPos) + ", which cannot be correct.");
    con::WriteLn("I am correcting this now...");
    int64_t p = FindDatByPath(entry.path);
    if (p >= 1) {
        WriteLnNumber("new position is: ", p);
        run.currentKey = common::WaitKey();
        entry.DatPos = static_cast<int32_t>(p);
        WriteNdx(position, entry);
        return false;
    }
    con::WriteLn("This entry is not in the DAT. So I will kill this entry.");
    run.currentKey = common::WaitKey();
    DeleteNdx(position);
    return true;
}

void DeleteBadEntries() {
    ResetPathTables();
    run.currentEntry = 1;
    int64_t last = NdxCount() - 1;
    while (run.currentEntry <= last) {
        platform::CheckSignals();  // this pass reads no keys to notice a signal by
        con::ClrScr();
        con::WriteLn("parsing no. :" + to_string(run.currentEntry));
        ReadNdx(run.currentEntry, run.workNdx);
        const int32_t ptr = run.workNdx.DatPos;
        if (ptr < 1 || ptr > DatCount() - 1) {
            if (CorrectIndexEntry(run.currentEntry, run.workNdx))
                last = NdxCount() - 1;
            else
                ++run.currentEntry;
            continue;
        }
        ReadDat(ptr, run.workDat);
        if (run.workNdx.path != run.workDat.path) {
            ClearRow(3);
            GotoRow(3);
            con::WriteLn("deleting entry: " + to_string(run.currentEntry));
            con::WriteLn("ndx: " + run.workNdx.path);
            con::WriteLn("dat: " + run.workDat.path);
            DeleteEntry(run.currentEntry);
            WriteLnNumber("database size: ", NdxCount());
            last = NdxCount() - 1;
            continue;
        }
        ++run.currentEntry;
    }
}

}  // namespace curator
