#include "formats/ini/IniScanning.h"

namespace tolvex::formats {

// Windows ignores spaces, but not tabs, around the names passed to it.
std::string_view TrimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

bool IsUtf16(std::string_view file) {
    return file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
           static_cast<unsigned char>(file[1]) == 0xFE;
}

// The units after the mark; an odd last byte is left out (see EncodeUtf16).
std::u16string DecodeUtf16(std::string_view file) { return platform::Utf16FromLeBytes(file.substr(2)); }

} // namespace tolvex::formats
