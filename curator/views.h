// The three views of a database pair: index and data side by side, the
// data file alone, the index file alone. Each pages through its file,
// jumps, and (where it offers them) deletes an entry or starts a repair;
// "q" returns to the database menu.
#pragma once

namespace curator {

void ViewDatabase();
void ViewDat();
void ViewNdx();

}  // namespace curator
