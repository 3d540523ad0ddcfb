/*
 * Small stateless helpers that write through the console layer at its current colours.
 */
#include "curator/ui.h"

#include <string>

#include "platform/console.h"

namespace curator {

char UpperKey(char key) { return (key >= 'a' && key <= 'z') ? static_cast<char>(key - 32) : key; }

// Overwrites the row with spaces, so it also takes on the current background.
void ClearRow(int row) { con::PutText(1, row, con::TextAttr(), std::string(con::Width(), ' ')); }

void GotoRow(int row) { con::GotoXY(1, row); }

void WriteLnNumber(std::string_view text, int64_t n) {
    con::WriteLn(std::string(text) + std::to_string(n));
}

}  // namespace curator
