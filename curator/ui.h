// Small screen and input helpers of the curator's dialogs.
#pragma once

#include <cstdint>
#include <string_view>

namespace curator {

// The key in upper case (a..z only).
char UpperKey(char key);

// Blanks screen row `row` from column 1 to its end; the cursor stays.
void ClearRow(int row);

// Cursor to column 1 of screen row `row`.
void GotoRow(int row);

// Writes a line: "text" followed by the number, then the line end.
void WriteLnNumber(std::string_view text, int64_t n);

}  // namespace curator
