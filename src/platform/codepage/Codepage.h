#pragma once
// Conversions between the program's texts (bytes in the system's ANSI code
// page: GBK on the systems the program is made for) and UTF-16, used at the
// edges: the window toolkit and the connection string.
#include <string>
#include <string_view>

namespace tolvex::platform {

// Invalid bytes become U+FFFD; never fails.
std::u16string AnsiToUtf16(std::string_view ansi);

// Raises Error when a character has no form in the code page, rather than
// writing '?' in its place.
std::string Utf16ToAnsi(std::u16string_view text);

// Whether `ansi` comes back from UTF-16 byte for byte: text in which every
// character is one the code page has (a byte sequence that is no character
// becomes U+FFFD, which the code page lacks).
bool SurvivesCodePage(std::string_view ansi);

// As the system's ANSI functions convert: a character the code page lacks
// becomes '?' (a surrogate pair one '?'); never fails.
std::string Utf16ToAnsiLossy(std::u16string_view text);

// UTF-8, as the driver's data source file and the system's name lookups
// take it; a lone surrogate becomes U+FFFD. Never fails.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace tolvex::platform
