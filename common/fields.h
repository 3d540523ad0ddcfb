// Reading and writing the fields of fixed byte records: 32-bit
// little-endian integers and texts stored as a length byte followed by
// `capacity` bytes. Used by the record layouts of the site configuration
// and the object database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// Writes `text` cut to `capacity`, the unused bytes as zeros; the field
// takes capacity + 1 bytes from `at`.
void PutText(std::span<unsigned char> record, size_t at, size_t capacity, std::string_view text);
// A length byte above the capacity reads as the capacity.
std::string GetText(std::span<const unsigned char> record, size_t at, size_t capacity);

void PutInt(std::span<unsigned char> record, size_t at, int32_t value);
int32_t GetInt(std::span<const unsigned char> record, size_t at);

}  // namespace common
