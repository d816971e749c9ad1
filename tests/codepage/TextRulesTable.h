#pragma once
// The text rules of platform/codepage/TextRules.h as tables: which names are
// the same name, and which bytes are well-formed GBK. The Linux build checks
// the rules against them (TextRulesTest.cpp); the Windows build checks them
// against Windows' own registry, profile and code page functions
// (tests/windows/CodepageTest.cpp), which are what the rules follow.
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::test {

// "81 41 " for the bytes 0x81 0x41, for the messages of a failed case.
inline std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
        hex += ' ';
    }
    return hex;
}

struct NamePair {
    std::string_view a, b;
    bool same; // by the rule, which is how Windows' profile functions match names
    // How Windows' registry matches them. Asked only of names Windows keeps
    // as they are: a lead byte that starts no character becomes "?" there.
    bool sameInRegistry;
};

inline const std::vector<NamePair>& NamePairs() {
    static const std::vector<NamePair> pairs{
        // ASCII: letters in either case, nothing else.
        {"server", "SERVER", true, true},
        {"SeRvEr", "sErVeR", true, true},
        {"a[", "a{", false, false}, // 0x5B and 0x7B: no letters
        {"a@", "a`", false, false},
        {"a^", "a~", false, false},
        {"abc", "abcd", false, false},
        // A trail byte that looks like a letter is no letter: 0x81 0x41 and
        // 0x81 0x61 are two characters, not one in two cases.
        {"\x81\x41", "\x81\x61", false, false},
        {"\x81\x5A"
         "b",
         "\x81\x7A"
         "B",
         false, false},
        {"\x81\x41"
         "b",
         "\x81\x41"
         "B",
         true, true},
        // Letters around a double-byte character fold.
        {"aB\xB1\xA8", "Ab\xB1\xA8", true, true},
        {"\xC4\xE3"
         "A",
         "\xC4\xE3"
         "a",
         true, true},
        // The letters GBK has in two cases match in the registry only:
        // Greek, Cyrillic, full-width Latin, Roman numerals.
        {"\xA6\xA1", "\xA6\xC1", false, true},
        {"\xA7\xA1", "\xA7\xD1", false, true},
        {"\xA3\xC1", "\xA3\xE1", false, true},
        {"\xA2\xA1", "\xA2\xF1", false, true},
        // Double-byte characters without case, an ASCII letter among them.
        {"\xA8\xA1", "A", false, false},
        {"\xB7\xFE\xCE\xF1\xC6\xF7", "\xB7\xFE\xCE\xF1\xC6\xF7", true, true},
        // Not well-formed: a lead byte that starts no character, 0xFF (which
        // Windows keeps, as a private-use character). Each byte matches only
        // itself; the letters beside them fold.
        {"a\x81", "A\x81", true, true},
        {"\x81\x7F"
         "a",
         "\x81\x7F"
         "A",
         true, true},
        {"\xFF"
         "a",
         "\xFF"
         "A",
         true, true},
        {"x\x81", "x\x82", false, false},
        {"\x81 x", "\x82 x", false, false},
        {"x\xFF", "x\xFE", false, false},
    };
    return pairs;
}

struct GbkText {
    std::string_view bytes;
    bool wellFormed;
};

inline const std::vector<GbkText>& GbkTexts() {
    static const std::vector<GbkText> texts{
        {"", true},
        {"server", true},
        {"\xB1\xA8\xB1\xED", true}, // 报表
        {"\x81\x40", true},         // the lowest trail byte
        {"\x81\x41", true},         // a trail byte that looks like "A"
        {"\x81\x5C", true},         // ... like a backslash
        {"\x81\x81\x40", true},     // a lead byte as a trail byte, then "@"
        {"\xFE\xFE", true},         // the highest pair
        {"\x80", true},             // the euro sign in code page 936
        {"\xAA\xA1", true},         // the user-defined area: private-use characters
        {"\xA2\xAB", true},         // a pair GBK leaves unassigned: the same
        {"\xFF", false},
        {"a\xFF"
         "b",
         false},
        {"\x81", false}, // a lead byte at the end
        {"srv\x81", false},
        {"\x81\x81\x81", false},
        {"\x81\x7F", false}, // 0x7F is no trail byte
        {"\x81\x3F", false}, // nor is anything below 0x40
        {"\x81\n", false},
        {"\xFE\xFF", false}, // nor 0xFF
    };
    return texts;
}

} // namespace tolvex::test
