#pragma once
// Rules about the program's texts that hold on every platform: what a GBK
// double-byte character is, which texts cannot stand on one line of a file,
// and UTF-16 as little-endian bytes. Pure functions, no system calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex::platform {

// GBK: a double-byte character is a lead byte 0x81..0xFE followed by a trail
// byte 0x40..0xFE other than 0x7F. A trail byte may look like an ASCII
// letter, "]" or "\\", and must not be taken for one.
constexpr bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
constexpr bool IsGbkTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// How many bytes the character at `i` takes: two for a lead byte followed by
// a trail byte, one otherwise (a lone lead byte stands for itself).
constexpr std::size_t GbkCharLength(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && IsGbkLeadByte(static_cast<unsigned char>(text[i])) &&
                   IsGbkTrailByte(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

// A CR, LF or NUL would end an entry of a line-based file early, or end a
// NUL-terminated name, and put the rest on lines of its own.
constexpr bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// UTF-16 code units as little-endian bytes, and back (an odd last byte is
// left out).
std::string Utf16LeBytes(std::u16string_view units);
std::u16string Utf16FromLeBytes(std::string_view bytes);

} // namespace tolvex::platform
