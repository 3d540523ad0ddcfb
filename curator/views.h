// The three views of a database pair: index and data side by side, the
// data file alone, the index file alone. Each pages through its file,
// jumps, and (where it offers them) deletes an entry or starts a repair;
// "q" returns to the database menu.
#pragma once

#include "curator/database.h"

namespace curator {

void ViewDatabase(DatabasePair& db);
void ViewDat(DatabasePair& db);
void ViewNdx(DatabasePair& db);

}  // namespace curator
