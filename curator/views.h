// The three views of a database pair: index and data side by side, the
// data file alone, the index file alone. Each pages through its file,
// jumps, and (where it offers them) deletes an entry or starts a repair;
// "q" returns to the database menu (nothing then); a signal, the end of
// keyboard input or a file of the pair that fails ends the session, which
// is what they return then.
#pragma once

#include <optional>

#include "curator/database.h"
#include "curator/state.h"

namespace curator {

std::optional<End> ViewDatabase(DatabasePair& db);
std::optional<End> ViewDat(DatabasePair& db);
std::optional<End> ViewNdx(DatabasePair& db);

}  // namespace curator
