#pragma once
// Rules about the program's texts that hold on every platform: what a GBK
// double-byte character is, which bytes are GBK text, when two names are the
// same name, which texts cannot stand on one line of a file, and UTF-16 as
// little-endian bytes. Pure functions, no system calls.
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

// GBK text as Windows' code page 936 takes it (MultiByteToWideChar with
// MB_ERR_INVALID_CHARS): every lead byte starts a double-byte character, and
// no byte is 0xFF. Any lead and trail byte make a character, one that GBK
// leaves unassigned included (Windows gives those private-use characters).
constexpr bool IsWellFormedGbk(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = GbkCharLength(text, i);
        if (n == 1 && (IsGbkLeadByte(c) || c == 0xFF)) return false;
        i += n;
    }
    return true;
}

// Names (of registry keys and values, of a profile file's sections and keys)
// are the same name when they differ at most in the case of ASCII letters
// that are characters of their own. A double-byte character matches only
// itself: its trail byte is never folded, though it may look like a letter;
// so does any other byte. In a UTF-16 text every unit is a character here.
// This is how Windows' profile functions match names. Its registry also
// takes the Greek, Cyrillic, full-width and Roman-numeral letters of GBK for
// their other case (none of the program's own names holds one); a lead byte
// that starts no character becomes "?" in both, so that the rule for a name
// holding one is the program's own (the hive file refuses to write one).
template <typename C>
constexpr C FoldAsciiLetter(C c) {
    return c >= C('A') && c <= C('Z') ? static_cast<C>(c - C('A') + C('a')) : c;
}

namespace detail {

template <typename C>
constexpr std::size_t NameCharLength(std::basic_string_view<C> text, std::size_t i) {
    if constexpr (sizeof(C) == 1) {
        return GbkCharLength(text, i);
    } else {
        return 1;
    }
}

template <typename C>
constexpr bool SameName(std::basic_string_view<C> a, std::basic_string_view<C> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = NameCharLength(a, i);
        if (n == 1 ? FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i]) : a.substr(i, n) != b.substr(i, n)) return false;
        i += n;
    }
    return true;
}

template <typename C>
void FoldName(std::basic_string_view<C> name, std::basic_string<C>& folded) {
    folded.assign(name);
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t n = NameCharLength(std::basic_string_view<C>(folded), i);
        if (n == 1) folded[i] = FoldAsciiLetter(folded[i]);
        i += n;
    }
}

} // namespace detail

constexpr bool SameName(std::string_view a, std::string_view b) { return detail::SameName(a, b); }
constexpr bool SameName(std::u16string_view a, std::u16string_view b) { return detail::SameName(a, b); }

// The name in the form in which the same names are equal (ASCII letters in
// lower case), for keys of a map; into `folded`, whose storage is reused.
inline void FoldName(std::string_view name, std::string& folded) { detail::FoldName(name, folded); }
inline void FoldName(std::u16string_view name, std::u16string& folded) { detail::FoldName(name, folded); }
inline std::string FoldedName(std::string_view name) {
    std::string folded;
    FoldName(name, folded);
    return folded;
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
