#pragma once
// What the parts of the profile-file engine share: the rule for blanks, and
// the scan of a file's lines and section headers (names are matched by the
// rule of platform/codepage/TextRules.h). Templates over the code unit, so
// that an ANSI file is scanned as bytes and a UTF-16 file as units.
#include "platform/codepage/TextRules.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tolvex::formats {

// The engine works on code units: bytes for an ANSI file, UTF-16 units for a
// file with the FF FE mark, so that a UTF-16 file is edited without a round
// trip through the code page (which would lose what GBK cannot hold).
template <typename C>
using View = std::basic_string_view<C>;
template <typename C>
using Text = std::basic_string<C>;

template <typename C>
const Text<C>& LineBreak() {
    static const Text<C> crlf{C('\r'), C('\n')};
    return crlf;
}

// What Windows ignores around a line and around names and values in it.
template <typename C>
bool IsBlank(C c) {
    return c == C(' ') || c == C('\t') || c == C('\v');
}

// How many code units the character at `i` takes.
template <typename C>
std::size_t CharLength(View<C> text, std::size_t i) {
    if constexpr (std::is_same_v<C, char>) {
        return platform::GbkCharLength(text, i);
    } else {
        return 1;
    }
}

template <typename C>
View<C> TrimBlanks(View<C> text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Trims the spaces (not the tabs) around a name passed in.
std::string_view TrimSpaces(std::string_view text);

struct Line {
    std::size_t begin; // first unit
    std::size_t end;   // the line break, or the end of the text
    std::size_t next;  // after the line break
};

template <typename C>
Line LineAt(View<C> text, std::size_t begin) {
    std::size_t end = begin;
    if constexpr (std::is_same_v<C, char>) {
        // memchr is much faster than a loop over the bytes of a large file.
        const char* from = text.data() + begin;
        const char* limit = text.data() + text.size();
        const void* feed = std::memchr(from, '\n', static_cast<std::size_t>(limit - from));
        if (feed) limit = static_cast<const char*>(feed);
        const void* carriage = std::memchr(from, '\r', static_cast<std::size_t>(limit - from));
        end = static_cast<std::size_t>((carriage ? static_cast<const char*>(carriage) : limit) - text.data());
    } else {
        while (end < text.size() && text[end] != C('\r') && text[end] != C('\n')) ++end;
    }
    std::size_t next = end;
    if (next < text.size()) {
        next += text[next] == C('\r') && next + 1 < text.size() && text[next + 1] == C('\n') ? 2 : 1;
    }
    return {begin, end, next};
}

enum class LineKind { Blank, Section, Comment, Entry, Other };

template <typename C>
struct ParsedLine {
    LineKind kind = LineKind::Blank;
    View<C> name;           // of a section or an entry
    std::size_t equals = 0; // where an entry's "=" is, in the whole text
};

// Where a section name ends: at the first "]" that is a character of its own.
template <typename C>
std::size_t SectionNameEnd(View<C> content, std::size_t from) {
    for (std::size_t i = from; i < content.size(); i += CharLength(content, i)) {
        if (content[i] == C(']')) return i;
    }
    return content.size();
}

template <typename C>
ParsedLine<C> Parse(View<C> text, const Line& line) {
    const View<C> whole = text.substr(line.begin, line.end - line.begin);
    const View<C> content = TrimBlanks(whole);
    if (content.empty()) return {};
    if (content.front() == C('[')) {
        const std::size_t end = SectionNameEnd(content, 1);
        return {LineKind::Section, TrimBlanks(content.substr(1, end - 1)), 0};
    }
    if (content.front() == C(';')) return {LineKind::Comment, {}, 0};
    // "=" is below every GBK second byte, so a plain search is safe.
    const std::size_t equals = content.find(C('='));
    if (equals == View<C>::npos) return {LineKind::Other, {}, 0};
    const std::size_t offset = line.begin + static_cast<std::size_t>(content.data() - whole.data());
    return {LineKind::Entry, TrimBlanks(content.substr(0, equals)), offset + equals};
}

template <typename C>
struct SectionSpan {
    View<C> name;
    std::size_t bodyBegin; // after the header line
    std::size_t bodyEnd;   // at the next header line, or the end of the text
};

// Every section header, in file order, in one pass.
template <typename C>
std::vector<SectionSpan<C>> IndexSections(View<C> text) {
    std::vector<SectionSpan<C>> sections;
    for (std::size_t pos = 0; pos < text.size();) {
        const Line line = LineAt(text, pos);
        // Most lines are not headers: look at their first character only.
        std::size_t first = line.begin;
        while (first < line.end && IsBlank(text[first])) ++first;
        if (first < line.end && text[first] == C('[')) {
            if (!sections.empty()) sections.back().bodyEnd = line.begin;
            sections.push_back({Parse(text, line).name, line.next, text.size()});
        }
        pos = line.next;
    }
    return sections;
}

// True when the file starts with the UTF-16LE mark FF FE.
bool IsUtf16(std::string_view file);

// The UTF-16 units of a file after its mark.
std::u16string DecodeUtf16(std::string_view file);

} // namespace tolvex::formats
