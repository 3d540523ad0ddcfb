// Code page 437, the character set of the programs' texts, and UTF-8, the
// character set of the terminal.
#pragma once

#include <string>

namespace platform {

// Appends the UTF-8 form of code page 437 byte `ch` (128..255 become their
// Unicode equivalents; 0..127 stay as they are).
void AppendUtf8(std::string& out, unsigned char ch);

// The code page 437 byte of Unicode character `cp`, or -1 when the code
// page has none.
int Cp437FromUnicode(char32_t cp);

}  // namespace platform
