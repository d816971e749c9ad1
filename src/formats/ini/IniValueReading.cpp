#include "formats/ini/IniValueReading.h"

#include "platform/codepage/Codepage.h"
#include "formats/ini/IniDocument.h"
#include "formats/ini/IniScanning.h"

#include <algorithm>

namespace tolvex::formats {

namespace {

template <typename C>
View<C> Unquote(View<C> value) {
    if (value.size() >= 2 && (value.front() == C('"') || value.front() == C('\'')) && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Cuts to kMaxValueBytes without splitting a double-byte character.
void CutToLimit(std::string& value) {
    if (value.size() <= kMaxValueBytes) return;
    std::size_t end = 0;
    while (end < value.size()) {
        const std::size_t length = CharLength(std::string_view(value), end);
        if (end + length > kMaxValueBytes) break;
        end += length;
    }
    value.resize(end);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A caller of the Windows functions gets the value in a NUL-terminated
// buffer: it sees the text up to the first NUL the file holds.
void CutAtNul(std::string& value) {
    if (const auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
}

} // namespace

std::string ValueAsRead(std::string_view raw) {
    std::string value(Unquote(raw));
    CutToLimit(value);
    CutAtNul(value);
    return value;
}

std::string ValueAsRead(std::u16string_view raw) {
    std::u16string_view value = Unquote(raw);
    // Every unit gives at least one byte: no need to convert more than fits.
    std::size_t units = std::min(value.size(), kMaxValueBytes + 1);
    if (units < value.size() && IsHighSurrogate(value[units - 1])) ++units;
    std::string ansi = platform::Utf16ToAnsiLossy(value.substr(0, units));
    CutToLimit(ansi);
    CutAtNul(ansi);
    return ansi;
}

} // namespace tolvex::formats
