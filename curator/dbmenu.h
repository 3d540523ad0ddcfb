// The database menu: which pair to work on (asking, creating or quitting
// when the names do not denote existing files), and the choice of a view,
// a repair or a new pair.
#pragma once

#include <optional>

#include "curator/state.h"

namespace curator {

enum class Ask { IfMissing, Always };

// Makes sure that the pair's names denote existing files. With
// Ask::Always the server name is asked for at once. The end of the
// session when the user quits instead.
std::optional<End> ChooseDatabase(RunState& run, Ask ask = Ask::IfMissing);

// Shown again after every action; its "q" ends the session, which is
// what it returns.
End DatabaseMenu(RunState& run);

}  // namespace curator
