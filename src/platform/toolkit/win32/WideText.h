#pragma once
// Text between the program's UTF-16 and the wide strings of the Windows W
// functions: on Windows a wchar_t is a UTF-16 code unit, so each is the
// other unit for unit.
#include <string>
#include <string_view>

namespace tolvex::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 code units");

inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

inline std::u16string Utf16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

} // namespace tolvex::platform::win32
