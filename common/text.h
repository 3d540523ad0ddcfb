// String routines shared by the programs.
//
// Texts are byte strings of at most 255 characters; record fields cut them
// to their capacity.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

constexpr size_t kMaxText = 255;

// Every tab goes, then the blanks at the start; the rest stays.
std::string StripBlanks(std::string_view text);
// Decimal, a one-character result gets a leading zero: 7 -> "07", -5 -> "-5".
std::string TwoDigits(int32_t n);
// a..z become A..Z, every other byte stays.
std::string UpperCase(std::string_view text);
// A typed whole number: leading blanks, an optional sign, then digits to
// the end of the text, within 32 bits. Anything else (empty, letters, a
// trailing blank, a tab, too many digits) is no number at all.
std::optional<int32_t> ParseInt(std::string_view text);
// ParseInt with 0 for "no number", the rule of every number field.
int32_t TextToInt(std::string_view text);
// Every backslash becomes "/", the separator of the local file system.
std::string ToSlashes(std::string_view text);
// Cuts `text` to `capacity` bytes.
std::string Cut(std::string_view text, size_t capacity);

// Splits at the last "/" or "\": `dir` gets everything up to and including
// it, `name` the rest. Without a separator both keep their values.
void SplitPath(std::string_view path, std::string& dir, std::string& name);

// The directory levels of `path` (separators "\" or "/"), shortest first:
// "\a\b\c" gives a, a\b, a\b\c. Any number of levels.
std::vector<std::string> PathPrefixes(std::string_view path);

}  // namespace common
