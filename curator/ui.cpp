#include "curator/ui.h"

#include <string>

#include "platform/console.h"

namespace curator {

std::optional<int32_t> ParseEntryNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(value);
}

char UpperKey(char key) { return (key >= 'a' && key <= 'z') ? static_cast<char>(key - 32) : key; }

void ClearRow(int row) {
    con::PutText(1, row, con::TextAttr(), std::string(con::Width(), ' '));
}

void GotoRow(int row) { con::GotoXY(1, row); }

void WriteLnNumber(std::string_view text, int64_t n) {
    con::WriteLn(std::string(text) + std::to_string(n));
}

}  // namespace curator
