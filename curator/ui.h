// Small screen and input helpers of the curator's dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace curator {

// A typed entry number: leading blanks, an optional sign, then digits to
// the end of the line, within 32 bits. Anything else (empty, letters, a
// trailing blank, too many digits) is no number at all.
std::optional<int32_t> ParseEntryNumber(std::string_view text);

// The key in upper case (a..z only).
char UpperKey(char key);

// Blanks screen row `row` from column 1 to its end; the cursor stays.
void ClearRow(int row);

// Cursor to column 1 of screen row `row`.
void GotoRow(int row);

// Writes a line: "text" followed by the number, then the line end.
void WriteLnNumber(std::string_view text, int64_t n);

}  // namespace curator
