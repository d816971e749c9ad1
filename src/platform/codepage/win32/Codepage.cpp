#include "platform/codepage/Codepage.h"

#include "Error.h"

#include <windows.h>

#include <climits>

namespace tolvex::platform {

namespace {

int CheckedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw Error("The text is too long to convert");
    return static_cast<int>(size);
}

} // namespace

std::u16string AnsiToUtf16(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int inLength = CheckedLength(ansi.size());
    std::u16string text(ansi.size(), u'\0'); // never more characters than bytes
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), inLength,
                                           reinterpret_cast<wchar_t*>(text.data()), inLength);
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    // Some bytes have no meaning in the code page. Left to itself the system
    // would put '?' in their place, which reads like real text; go character
    // by character and put U+FFFD there instead.
    text.clear();
    for (std::size_t i = 0; i < ansi.size();) {
        const bool lead = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size();
        const int size = lead ? 2 : 1;
        wchar_t converted[2];
        const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data() + i, size, converted, 2);
        if (count > 0) {
            text.append(reinterpret_cast<const char16_t*>(converted), static_cast<std::size_t>(count));
            i += static_cast<std::size_t>(size);
        } else {
            // A lead byte whose partner does not fit: only the lead byte is
            // lost, the next byte starts a character of its own.
            text += u'\uFFFD';
            ++i;
        }
    }
    return text;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    if (text.empty()) return {};
    const int inLength = CheckedLength(text.size());
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const UINT codepage = GetACP();
    const auto refused = [codepage] {
        return UnrepresentableText("The text holds characters that the system code page (" + std::to_string(codepage) +
                                   ") cannot represent");
    };
    // The UTF-8 code page takes neither of the two checks below; it can
    // only refuse lone surrogates.
    const bool utf8 = codepage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultCheck = utf8 ? nullptr : &usedDefault;

    const int length = WideCharToMultiByte(CP_ACP, flags, wide, inLength, nullptr, 0, nullptr, usedDefaultCheck);
    if (length <= 0 || usedDefault) throw refused();
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide, inLength, ansi.data(), length, nullptr, usedDefaultCheck);
    if (usedDefault) throw refused();
    return ansi;
}

} // namespace tolvex::platform
