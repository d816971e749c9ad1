#include "Error.h"
#include "platform/codepage/Codepage.h"

namespace tolvex::platform {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

} // namespace

bool SurvivesCodePage(std::string_view ansi) {
    try {
        return Utf16ToAnsi(AnsiToUtf16(ansi)) == ansi;
    } catch (const Error&) {
        return false;
    }
}

std::string Utf16ToAnsiLossy(std::u16string_view text) {
    try {
        return Utf16ToAnsi(text);
    } catch (const Error&) {}
    std::string ansi;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = IsHighSurrogate(text[i]) && i + 1 < text.size() ? 2 : 1;
        try {
            ansi += Utf16ToAnsi(text.substr(i, length));
        } catch (const Error&) {
            ansi += '?';
        }
        i += length;
    }
    return ansi;
}

} // namespace tolvex::platform
