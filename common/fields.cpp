/*
 * Copies texts and 32-bit integers into and out of a caller's byte record; no offset is checked,
 * so the whole field must lie inside the record.
 */
#include "common/fields.h"

#include <algorithm>
#include <cstring>

namespace common {

void PutText(std::span<unsigned char> record, size_t at, size_t capacity, std::string_view text) {
    // The length has to fit into one byte, so a capacity may be 255 at most; a text of 300 bytes
    // is then cut to 255.
    size_t length = std::min(text.size(), capacity);
    record[at] = static_cast<unsigned char>(length);
    std::memcpy(record.data() + at + 1, text.data(), length);
    std::memset(record.data() + at + 1 + length, 0, capacity - length);
}

std::string GetText(std::span<const unsigned char> record, size_t at, size_t capacity) {
    size_t length = std::min<size_t>(record[at], capacity);
    return std::string(reinterpret_cast<const char*>(record.data() + at + 1), length);
}

void PutInt(std::span<unsigned char> record, size_t at, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    // Lowest byte first: 258 is stored as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t GetInt(std::span<const unsigned char> record, size_t at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(record[at + i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

}  // namespace common
