#pragma once
// Where Wine's profile functions and reg.exe are known to differ from
// Windows, and so from the engines, which follow Windows. The comparison of
// the engines with the system (FormatsCompareTest.cpp) lets a difference
// pass only when one row here accounts for it; each row names the Windows
// behaviour the engine follows and what Wine does instead.
//
// A row accounts for a difference in one of two ways:
// - `respell`: the file written so that Wine's way can no longer apply,
//   with the same meaning by Windows' rules. The difference is the row's
//   when the engine reads the respelled file as it read the original and
//   the system, given the respelled file, now reads what the engine reads.
//   A profile read is asked again on its own; a registry file is imported
//   again whole, and all its differences must go.
// - `asWineTurnsIt`: Wine changes the text before it reads it; the engine
//   reading the changed text gives what the system gave.
// - `matches`: a test of the difference itself, where neither can show it.
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace tolvex::windows_tests {

// One difference seen between the engine and the system.
struct Difference {
    bool profile;             // a profile read, else a registry one
    std::string_view file;    // the whole file's bytes
    std::string_view where;   // section/key, or key path and value name
    std::string_view section; // the profile section asked for
    std::string_view engine;  // what the engine read ("" and engineFound false: nothing)
    std::string_view system;  // what the system read
    bool engineFound = true;
    bool systemFound = true;
};

struct KnownWineDifference {
    std::string_view kind;
    bool profile;             // a row for profile reads, else for registry files
    std::string_view windows; // what Windows does, as the engine does
    std::string_view wine;    // what Wine does instead, and where that shows
    std::string (*respell)(std::string_view file) = nullptr;
    bool (*matches)(const Difference&) = nullptr;
    // Or: the text as Wine turns it before it reads it. The difference is
    // the row's when the engine, reading the file and the names asked for
    // so turned, gives what the system gave.
    std::string (*asWineTurnsIt)(std::string_view text) = nullptr;
};

namespace respelling {

inline bool IsUtf16(std::string_view file) { return file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE'; }

inline std::wstring Units(std::string_view file) {
    std::wstring units;
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        units +=
            static_cast<wchar_t>(static_cast<unsigned char>(file[i]) | static_cast<unsigned char>(file[i + 1]) << 8);
    }
    return units;
}

inline std::string Utf16File(std::wstring_view units) {
    std::string file = "\xFF\xFE";
    for (const wchar_t unit : units) {
        file += static_cast<char>(unit & 0xFF);
        file += static_cast<char>(unit >> 8 & 0xFF);
    }
    return file;
}

// How many code units the character at `i` takes: GBK in an ANSI file.
template <typename C>
std::size_t CharLength(std::basic_string_view<C> text, std::size_t i) {
    if constexpr (sizeof(C) == 1) {
        return platform::GbkCharLength(text, i);
    } else {
        return 1;
    }
}

template <typename C, typename Edit>
std::basic_string<C> EachLineOf(std::basic_string_view<C> text, Edit edit) {
    std::basic_string<C> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != C('\r') && text[end] != C('\n')) ++end;
        std::size_t next = end;
        if (next < text.size())
            next += text[next] == C('\r') && next + 1 < text.size() && text[next + 1] == C('\n') ? 2 : 1;
        out += edit(text.substr(start, end - start), text.substr(end, next - end));
        start = next;
    }
    return out;
}

// A profile file's lines, each passed with its line break to `edit`, in
// bytes or, for a UTF-16 file, in its units (an odd last byte stays).
template <typename Edit>
std::string EachLine(std::string_view file, Edit edit) {
    if (!IsUtf16(file)) return EachLineOf(file, edit);
    const std::wstring units = Units(file);
    std::string out = Utf16File(EachLineOf(std::wstring_view(units), edit));
    if (file.size() % 2 != 0) out += file.back();
    return out;
}

template <typename C>
std::basic_string_view<C> SkipBlanks(std::basic_string_view<C> line) {
    while (!line.empty() && (line.front() == C(' ') || line.front() == C('\t') || line.front() == C('\v')))
        line.remove_prefix(1);
    return line;
}

inline std::string_view SkipBlanks(std::string_view line) { return SkipBlanks<char>(line); }

// Where a section line's first "]" of its own is, or npos.
template <typename C>
std::size_t FirstClosingBracket(std::basic_string_view<C> line) {
    for (std::size_t i = 0; i < line.size(); i += CharLength(line, i)) {
        if (line[i] == C(']')) return i;
    }
    return std::basic_string_view<C>::npos;
}

template <typename C>
bool IsSectionLine(std::basic_string_view<C> line) {
    const std::basic_string_view<C> content = SkipBlanks(line);
    return !content.empty() && content.front() == C('[');
}

// Whether the line's last character is a lead byte without its trail byte.
template <typename C>
bool EndsInLoneLeadByte(std::basic_string_view<C> line) {
    if constexpr (sizeof(C) == 1) {
        std::size_t last = 0;
        for (std::size_t i = 0; i < line.size(); i += CharLength(line, i)) last = i;
        return !line.empty() && CharLength(line, last) == 1 &&
               platform::IsGbkLeadByte(static_cast<unsigned char>(line[last]));
    } else {
        return false;
    }
}

template <typename C>
std::basic_string<C> Text(std::basic_string_view<C> text) {
    return std::basic_string<C>(text);
}

// A section line ends at its first "]".
inline std::string SectionLineCutAtItsBracket(std::string_view file) {
    return EachLine(file, []<typename C>(std::basic_string_view<C> line, std::basic_string_view<C> end) {
        const std::size_t close = IsSectionLine(line) ? FirstClosingBracket(line) : line.npos;
        return Text(close == line.npos ? line : line.substr(0, close + 1)) + Text(end);
    });
}

// A section line without "]" gets one at its end (after a blank where a
// lead byte ends it, which would take the "]" for its trail byte).
inline std::string SectionLineClosed(std::string_view file) {
    return EachLine(file, []<typename C>(std::basic_string_view<C> line, std::basic_string_view<C> end) {
        std::basic_string<C> out = Text(line);
        if (IsSectionLine(line) && FirstClosingBracket(line) == line.npos) {
            if (EndsInLoneLeadByte(line)) out += C(' ');
            out += C(']');
        }
        return out + Text(end);
    });
}

// An ANSI text to UTF-16 and back by the code page, in one conversion each
// way (a UTF-16 file stays as it is).
inline std::string ThroughTheCodePage(std::string_view text) {
    if (text.empty() || IsUtf16(text)) return std::string(text);
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), units, back.data(), bytes, nullptr, nullptr);
    return back;
}

// A text's UTF-16 units by the code page, converted one character at a
// time as the engine divides the text (with the engine's conversion).
inline std::wstring AnsiCharsToUtf16(std::string_view text) {
    std::wstring units;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = platform::GbkCharLength(text, i);
        for (const char16_t unit : platform::AnsiToUtf16(text.substr(i, n))) units += static_cast<wchar_t>(unit);
        i += n;
    }
    return units;
}

inline bool StartsVersion5(std::string_view file) {
    return SkipBlanks(file).starts_with("Windows Registry Editor Version 5.00");
}

// An ANSI Version 5 registry file as the same file in UTF-16.
inline std::string Version5InUtf16(std::string_view file) {
    if (IsUtf16(file) || !StartsVersion5(file)) return std::string(file);
    return Utf16File(AnsiCharsToUtf16(file));
}

// In a UTF-16 file, each surrogate pair becomes U+0E01, a character of the
// BMP that code page 936 lacks too.
inline std::string SurrogatePairsAsOneUnit(std::string_view file) {
    if (!IsUtf16(file)) return std::string(file);
    const std::wstring units = Units(file);
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out += L'\u0E01';
            ++i;
        } else {
            out += units[i];
        }
    }
    return Utf16File(out);
}

// In a REGEDIT4 file's quoted texts, a backslash before anything but a
// backslash or a quote is written doubled.
inline std::string PlainBackslashesDoubled(std::string_view file) {
    if (IsUtf16(file)) return std::string(file);
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < file.size();) {
        const std::size_t n = platform::GbkCharLength(file, i);
        const char c = file[i];
        if (n == 1 && (c == '\r' || c == '\n')) quoted = false;
        if (n == 1 && c == '"') quoted = !quoted;
        if (n == 1 && c == '\\' && quoted) {
            const char next = i + 1 < file.size() ? file[i + 1] : '\0';
            if (next == '\\' || next == '"') {
                out.append(file.substr(i, 2));
                i += 2;
                continue;
            }
            out += "\\\\";
            ++i;
            continue;
        }
        out.append(file.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace respelling

inline constexpr KnownWineDifference kKnownWineDifferences[] = {
    {"profile: the section named \"\"", true,
     "\"[]\" opens a section named \"\" like any other, and the lines before the first section belong to none",
     "Wine keeps the lines before the first section in a section without a name and passes over every section "
     "without one when it looks a name up, so it never finds \"\"; its dlls/kernel32/tests/profile.c "
     "(test_profile_string, GetPrivateProfileStringW with an empty section name) marks the read todo_wine",
     nullptr, [](const Difference& d) { return d.profile && d.section.empty(); }},
    {"profile: text after a section name's first \"]\"", true,
     "a section name ends at the first \"]\" of its line (one that is a character of its own); the rest is ignored",
     "Wine's PROFILE_Load ends the name at the last \"]\" of the line (memrchrW), so text between the two belongs "
     "to the name",
     respelling::SectionLineCutAtItsBracket},
    {"profile: a section line without \"]\"", true,
     "a line starting with \"[\" opens a section even without \"]\": its name runs to the end of the line",
     "Wine's PROFILE_Load warns \"Invalid section header\" and reads the line as an entry of the section before",
     respelling::SectionLineClosed},
    {"profile: bytes that are no text of the code page", true,
     "GetPrivateProfileStringA gives an ANSI file's bytes as they are, a lead byte without its trail byte included",
     "Wine's PROFILE_Load converts the whole file to UTF-16 first and the value back to the code page: a lead byte "
     "takes the next byte with it (a line break, an \"=\" or a \"]\" too), and both come back as one \"?\"",
     nullptr, nullptr, respelling::ThroughTheCodePage},
    {"registry: a backslash before another character in a string", false,
     "in a quoted text only \\\\ and \\\" are escapes; a backslash before anything else is kept with it",
     "Wine's reg.exe reports an unrecognised escape sequence and drops the backslash",
     respelling::PlainBackslashesDoubled},
    {"registry: a Version 5 file in ANSI", false,
     "a \"Windows Registry Editor Version 5.00\" file means the same in ANSI as in UTF-16: its hex(1), hex(2) and "
     "hex(7) data are UTF-16LE, its lines the code page's characters (a lead byte without a trail byte is one "
     "character)",
     "Wine's reg.exe takes a file without a byte order mark for ANSI throughout: the hex data of its texts as bytes "
     "of the code page, and its lines through Wine's own conversion, where a lead byte takes the next byte with it",
     respelling::Version5InUtf16},
    {"registry: a character beyond U+FFFF read through the code page", false,
     "a surrogate pair is one character: the ANSI functions give one \"?\" for it where the code page lacks it",
     "Wine's conversion to code page 936 gives a \"?\" for each of the pair's two units",
     respelling::SurrogatePairsAsOneUnit},
    {"registry: a hex(1) text without a final NUL", false,
     "the registry holds a REG_SZ's bytes as given, without a NUL of its own (RegQueryValueEx's documentation: a "
     "string may be stored without its terminating NUL); the engine keeps them so, the lossless form it writes",
     "Wine's reg.exe ends every text it imports with a NUL", nullptr,
     [](const Difference& d) {
         return !d.profile && d.engine.starts_with("type 1: ") && d.systemFound && d.engineFound &&
                d.system == std::string(d.engine) + '\0';
     }},
};

} // namespace tolvex::windows_tests
