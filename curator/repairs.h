// The three repair passes over a database pair: empty entries, bad index
// entries (wrong pointer or path), ownerless entries of either file. Each
// walks its file from entry 1 to the last, shows its progress on the
// cleared screen, and examines a position again after a removal (the
// last entry moves into it). A lower-case q typed during the empty or the
// ownerless pass stops that pass (or phase) only: the keys a pass reads are
// its own and never reach the view or menu it was started from. A pass
// stops at once, showing nothing more, when a file of the pair fails or a
// signal or the end of keyboard input comes (EndDue in state.h tells the
// caller).
#pragma once

#include <cstdint>

#include "common/records.h"
#include "curator/database.h"

namespace curator {

void KillEmptyEntries(DatabasePair& db);
void DeleteBadEntries(DatabasePair& db);
void DeleteOwnerlessEntries(DatabasePair& db);
// The correction of one index entry whose pointer is out of range:
// redirected to the data record of its path, or removed. True when it
// was removed.
bool CorrectIndexEntry(DatabasePair& db, int64_t position, common::IndexRecord entry);

}  // namespace curator
