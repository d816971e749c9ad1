#include "platform/profile/posix/IniDocument.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tolvex::platform::posix {

namespace {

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
        return GbkCharLength(text, i);
    } else {
        return 1;
    }
}

template <typename C>
C FoldAscii(C c) {
    return c >= C('A') && c <= C('Z') ? static_cast<C>(c + ('a' - 'A')) : c;
}

template <typename C>
bool SameName(View<C> a, View<C> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t length = CharLength(a, i);
        if (length == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
        i += length;
    }
    return true;
}

// The name in the form used as a map key: equal for names SameName matches.
template <typename C>
void FoldInto(View<C> name, Text<C>& folded) {
    folded.assign(name);
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t length = CharLength(View<C>(folded), i);
        if (length == 1) folded[i] = FoldAscii(folded[i]);
        i += length;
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

// Windows ignores spaces, but not tabs, around the names passed to it.
std::string_view TrimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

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
    View<C> name;            // of a section or an entry
    std::size_t equals = 0;  // where an entry's "=" is, in the whole text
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

template <typename C>
const SectionSpan<C>* FirstSection(const std::vector<SectionSpan<C>>& sections, View<C> name) {
    for (const auto& section : sections) {
        if (SameName(section.name, name)) return &section;
    }
    return nullptr;
}

// The raw value (trimmed) of the first entry `key` in the section.
template <typename C>
std::optional<View<C>> FindRawValue(View<C> text, const SectionSpan<C>& section, View<C> key) {
    for (std::size_t pos = section.bodyBegin; pos < section.bodyEnd;) {
        const Line line = LineAt(text, pos);
        const ParsedLine<C> parsed = Parse(text, line);
        if (parsed.kind == LineKind::Entry && SameName(parsed.name, key)) {
            return TrimBlanks(text.substr(parsed.equals + 1, line.end - parsed.equals - 1));
        }
        pos = line.next;
    }
    return std::nullopt;
}

template <typename C>
View<C> Unquote(View<C> value) {
    if (value.size() >= 2 && (value.front() == C('"') || value.front() == C('\'')) && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Cuts to kMaxValueBytes without splitting a double-byte character.
void CutToLimit(std::string& value) {
    if (value.size() <= kMaxValueBytes) return;
    std::size_t end = 0;
    while (end < value.size()) {
        const std::size_t length = CharLength(std::string_view(value), end);
        if (end + length > kMaxValueBytes) break;
        end += length;
    }
    value.resize(end);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A caller of the Windows functions gets the value in a NUL-terminated
// buffer: it sees the text up to the first NUL the file holds.
void CutAtNul(std::string& value) {
    if (const auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
}

std::string ValueAsRead(std::string_view raw) {
    std::string value(Unquote(raw));
    CutToLimit(value);
    CutAtNul(value);
    return value;
}

std::string ValueAsRead(std::u16string_view raw) {
    std::u16string_view value = Unquote(raw);
    // Every unit gives at least one byte: no need to convert more than fits.
    std::size_t units = std::min(value.size(), kMaxValueBytes + 1);
    if (units < value.size() && IsHighSurrogate(value[units - 1])) ++units;
    std::string ansi = Utf16ToAnsiLossy(value.substr(0, units));
    CutToLimit(ansi);
    CutAtNul(ansi);
    return ansi;
}

bool IsUtf16(std::string_view file) {
    return file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xFE;
}

// The units after the mark; an odd last byte is left out (see EncodeUtf16).
std::u16string DecodeUtf16(std::string_view file) { return Utf16FromLeBytes(file.substr(2)); }

// The mark, the units, and the odd byte the original file ended with, if it
// had one: kept at the very end so that every unit stays aligned.
std::string EncodeUtf16(std::u16string_view units, std::string_view original) {
    std::string bytes("\xFF\xFE", 2);
    bytes += Utf16LeBytes(units);
    if (original.size() % 2 != 0) bytes += original.back();
    return bytes;
}

template <typename C>
struct Write {
    Text<C> section;
    Text<C> key;
    Text<C> value;
};

template <typename C>
Text<C> Apply(View<C> text, const std::vector<Write<C>>& writes) {
    // Group the writes by section and key, in the order of their first
    // write; a later write of the same entry only changes its value.
    struct Key {
        Text<C> name;
        Text<C> value;
        bool found = false;
        std::size_t valueBegin = 0; // after the "="
        std::size_t valueEnd = 0;   // at the line break
        bool hasLineBreak = true;
    };
    struct Target {
        Text<C> name;
        std::vector<Key> keys;
        std::unordered_map<Text<C>, std::size_t> keyIndex;
        const SectionSpan<C>* section = nullptr;
    };
    std::vector<Target> targets;
    std::unordered_map<Text<C>, std::size_t> targetIndex;
    Text<C> folded;
    for (const auto& write : writes) {
        FoldInto(View<C>(write.section), folded);
        const auto [section, newSection] = targetIndex.try_emplace(folded, targets.size());
        if (newSection) targets.push_back({write.section, {}, {}, nullptr});
        Target& target = targets[section->second];
        FoldInto(View<C>(write.key), folded);
        const auto [key, newKey] = target.keyIndex.try_emplace(folded, target.keys.size());
        if (newKey) {
            target.keys.push_back({write.key, write.value});
        } else {
            target.keys[key->second].value = write.value;
        }
    }

    // The first section of each name; later ones are never looked at.
    const auto sections = IndexSections(text);
    std::size_t missing = targets.size();
    std::vector<std::size_t> lengths; // a cheap test before folding a name
    for (const auto& target : targets) lengths.push_back(target.name.size());
    for (const auto& section : sections) {
        if (missing == 0) break;
        if (std::find(lengths.begin(), lengths.end(), section.name.size()) == lengths.end()) continue;
        FoldInto(section.name, folded);
        const auto target = targetIndex.find(folded);
        if (target != targetIndex.end() && !targets[target->second].section) {
            targets[target->second].section = &section;
            --missing;
        }
    }

    struct Edit {
        std::size_t pos;
        std::size_t erase;
        Text<C> insert;
        bool startsLine; // needs a line break before it unless one is there
    };
    std::vector<Edit> edits;
    Text<C> newSections;
    for (auto& target : targets) {
        if (!target.section) {
            newSections += C('[');
            newSections += target.name;
            newSections += C(']');
            newSections += LineBreak<C>();
            for (const auto& key : target.keys) {
                newSections += key.name;
                newSections += C('=');
                newSections += key.value;
                newSections += LineBreak<C>();
            }
            continue;
        }
        // New keys go after the last line with content, before the blank
        // lines and comments that end the section; right after the header
        // when it has none.
        std::size_t insertAt = target.section->bodyBegin;
        for (std::size_t pos = target.section->bodyBegin; pos < target.section->bodyEnd;) {
            const Line line = LineAt(text, pos);
            const ParsedLine<C> parsed = Parse(text, line);
            if (parsed.kind == LineKind::Entry) {
                FoldInto(parsed.name, folded);
                const auto index = target.keyIndex.find(folded);
                if (index != target.keyIndex.end() && !target.keys[index->second].found) {
                    Key& key = target.keys[index->second];
                    key.found = true;
                    key.valueBegin = parsed.equals + 1;
                    key.valueEnd = line.end;
                    key.hasLineBreak = line.next > line.end;
                }
            }
            if (parsed.kind == LineKind::Entry || parsed.kind == LineKind::Other) insertAt = line.next;
            pos = line.next;
        }
        Text<C> added;
        for (const auto& key : target.keys) {
            if (key.found) {
                // Everything up to the "=" stays: the file's own spelling of
                // the key and its spacing.
                Text<C> replacement = key.value;
                if (!key.hasLineBreak) replacement += LineBreak<C>();
                edits.push_back({key.valueBegin, key.valueEnd - key.valueBegin, std::move(replacement), false});
            } else {
                added += key.name;
                added += C('=');
                added += key.value;
                added += LineBreak<C>();
            }
        }
        if (!added.empty()) edits.push_back({insertAt, 0, std::move(added), true});
    }
    if (!newSections.empty()) edits.push_back({text.size(), 0, std::move(newSections), true});

    // A value replaced on the last line and new keys after that line share
    // a position: the stable sort keeps the replacement first.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.pos < b.pos; });
    std::size_t grown = 0;
    for (const auto& edit : edits) grown += edit.insert.size() + 2;
    Text<C> result;
    result.reserve(text.size() + grown);
    std::size_t copied = 0;
    for (const auto& edit : edits) {
        result.append(text.substr(copied, edit.pos - copied));
        if (edit.startsLine && !result.empty() && result.back() != C('\n') && result.back() != C('\r')) {
            result += LineBreak<C>();
        }
        result += edit.insert;
        copied = edit.pos + edit.erase;
    }
    result.append(text.substr(copied));
    return result;
}

// Control characters shown as escapes, so that the message stays one line.
std::string Printable(std::string_view name) {
    std::string shown;
    for (char c : name) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

template <typename C>
struct Indexed {
    Text<C> text;
    std::vector<SectionSpan<C>> sections;

    explicit Indexed(Text<C> units) : text(std::move(units)), sections(IndexSections(View<C>(text))) {}
    Indexed(const Indexed&) = delete;
    Indexed& operator=(const Indexed&) = delete;

    std::optional<std::string> Find(View<C> section, View<C> key) const {
        std::optional<View<C>> raw;
        if (++lookups <= kLookupsBeforeMap) {
            if (const SectionSpan<C>* span = FirstSection(sections, section)) raw = FindRawValue(View<C>(text), *span, key);
        } else {
            if (!mapped) MapEntries();
            const auto entry = entries.find(EntryKey(section, key));
            if (entry != entries.end()) raw = entry->second;
        }
        if (!raw) return std::nullopt;
        return ValueAsRead(*raw);
    }

private:
    // A few lookups (a load reads five entries) scan the headers; a caller
    // that reads many gets a map of every entry, so reading all of a large
    // file stays linear.
    static constexpr std::size_t kLookupsBeforeMap = 16;
    mutable std::size_t lookups = 0;
    mutable bool mapped = false;
    mutable std::unordered_map<Text<C>, View<C>> entries;

    // Folded section and key; a line break is in neither.
    static Text<C> EntryKey(View<C> section, View<C> key) {
        Text<C> folded;
        Text<C> entry;
        FoldInto(section, entry);
        entry += C('\n');
        FoldInto(key, folded);
        entry += folded;
        return entry;
    }

    void MapEntries() const {
        const View<C> all(text);
        std::unordered_map<Text<C>, bool> seen; // sections after the first of a name are not read
        Text<C> folded;
        for (const auto& section : sections) {
            FoldInto(section.name, folded);
            if (!seen.try_emplace(folded, true).second) continue;
            for (std::size_t pos = section.bodyBegin; pos < section.bodyEnd;) {
                const Line line = LineAt(all, pos);
                const ParsedLine<C> parsed = Parse(all, line);
                if (parsed.kind == LineKind::Entry) {
                    entries.try_emplace(EntryKey(section.name, parsed.name),
                                        TrimBlanks(all.substr(parsed.equals + 1, line.end - parsed.equals - 1)));
                }
                pos = line.next;
            }
        }
        mapped = true;
    }
};

} // namespace

void CheckIniWrite(const IniWrite& write, std::string_view target) {
    if (HoldsLineBreakOrNul(write.section) || HoldsLineBreakOrNul(write.key) || HoldsLineBreakOrNul(write.value)) {
        throw Error("The entry '" + Printable(write.key) + "' of section '" + Printable(write.section) +
                    "' holds a line break or NUL character and cannot be written to " + std::string(target));
    }
}

std::string ApplyIniWrites(std::string_view file, std::span<const IniWrite> writes) {
    for (const auto& write : writes) CheckIniWrite(write, "an INI file");
    if (writes.empty()) return std::string(file);
    if (IsUtf16(file)) {
        std::vector<Write<char16_t>> wide;
        wide.reserve(writes.size());
        for (const auto& write : writes) {
            wide.push_back({AnsiToUtf16(TrimSpaces(write.section)), AnsiToUtf16(TrimSpaces(write.key)),
                            AnsiToUtf16(write.value)});
        }
        const std::u16string units = DecodeUtf16(file);
        return EncodeUtf16(Apply<char16_t>(units, wide), file);
    }
    std::vector<Write<char>> narrow;
    narrow.reserve(writes.size());
    for (const auto& write : writes) {
        narrow.push_back({std::string(TrimSpaces(write.section)), std::string(TrimSpaces(write.key)), write.value});
    }
    return Apply<char>(file, narrow);
}

struct IniReader::Impl {
    std::variant<std::monostate, Indexed<char>, Indexed<char16_t>> document;

    explicit Impl(std::string&& file) {
        if (IsUtf16(file)) {
            document.emplace<Indexed<char16_t>>(DecodeUtf16(file));
        } else {
            document.emplace<Indexed<char>>(std::move(file));
        }
    }
};

IniReader::IniReader(std::string file) : impl_(std::make_unique<Impl>(std::move(file))) {}
IniReader::~IniReader() = default;
IniReader::IniReader(IniReader&&) noexcept = default;
IniReader& IniReader::operator=(IniReader&&) noexcept = default;

std::optional<std::string> IniReader::Find(std::string_view section, std::string_view key) const {
    section = TrimSpaces(section);
    key = TrimSpaces(key);
    if (const auto* ansi = std::get_if<Indexed<char>>(&impl_->document)) return ansi->Find(section, key);
    const auto& wide = std::get<Indexed<char16_t>>(impl_->document);
    return wide.Find(AnsiToUtf16(section), AnsiToUtf16(key));
}

std::optional<std::string> ReadIniEntry(std::string_view file, std::string_view section, std::string_view key) {
    return IniReader(std::string(file)).Find(section, key);
}

} // namespace tolvex::platform::posix
