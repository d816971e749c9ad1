// The profile-file engine against arbitrary file bytes: a load of the five
// store entries, then a save of the six, as SaveToIniFile makes them.
//
// Input: five values, each ended by a backslash and one other byte (a
// doubled backslash is a backslash of the value), then the file's bytes.
//
// What must hold:
// - a value holding CR, LF or NUL is refused with Error before anything
//   changes, any other save goes through;
// - the six entries read back as written (trimmed and unquoted as a read
//   does it, cut to 2047 bytes);
// - every other entry of the file reads the same before and after;
// - every line of the file that is not one of the six entries survives,
//   in order, and a save adds at most the six entries and their sections;
// - saving the same values again changes nothing.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"
#include "formats/ini/IniDocument.h"
#include "settings/Texts.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tolvex::formats::ApplyIniWrites;
using tolvex::formats::IniReader;
using tolvex::formats::IniWrite;
using tolvex::formats::kMaxValueBytes;
namespace text = tolvex::text;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_profile: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Names match by the rule of TextRules.h (ASCII letters in either case, a
// double-byte character only itself), characters end where it says.
using tolvex::platform::FoldedName;
using tolvex::platform::GbkCharLength;

// ----------------------------------------------------------- the file's lines
// Read here on their own, from the rules of profile files rather than from the
// engine, so that the engine is checked against something else.

template <typename C>
bool IsBlank(C c) {
    return c == C(' ') || c == C('\t') || c == C('\v');
}

template <typename C>
std::basic_string_view<C> TrimBlanks(std::basic_string_view<C> s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

template <typename C>
std::vector<std::basic_string_view<C>> SplitLines(std::basic_string_view<C> file) {
    std::vector<std::basic_string_view<C>> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < file.size();) {
        if (file[i] == C('\r') || file[i] == C('\n')) {
            lines.push_back(file.substr(start, i - start));
            i += (file[i] == C('\r') && i + 1 < file.size() && file[i + 1] == C('\n')) ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < file.size()) lines.push_back(file.substr(start));
    return lines;
}

enum class Kind { Other, Section, Entry };

template <typename C>
struct Line {
    Kind kind = Kind::Other;
    std::basic_string_view<C> name;
};

template <typename C>
Line<C> Classify(std::basic_string_view<C> line) {
    const auto content = TrimBlanks(line);
    if (content.empty() || content.front() == C(';')) return {};
    if (content.front() == C('[')) {
        // The name ends at the first "]" that is not the second byte of a
        // double-byte character.
        std::size_t end = 1;
        while (end < content.size() && content[end] != C(']')) {
            if constexpr (sizeof(C) == 1) {
                end += GbkCharLength(content, end) - 1;
            }
            ++end;
        }
        end = std::min(end, content.size());
        return {Kind::Section, TrimBlanks(content.substr(1, end - 1))};
    }
    const auto equals = content.find(C('='));
    if (equals == content.npos) return {};
    return {Kind::Entry, TrimBlanks(content.substr(0, equals))};
}

std::optional<std::string> AsAnsi(std::string_view name) { return std::string(name); }
std::optional<std::string> AsAnsi(std::u16string_view name) {
    try {
        return tolvex::platform::Utf16ToAnsi(name);
    } catch (const tolvex::Error&) {
        return std::nullopt; // a name the A functions cannot ask for
    }
}

struct Entry {
    std::string section;
    std::string key;
    bool operator<(const Entry& other) const {
        return section != other.section ? section < other.section : key < other.key;
    }
};

// ------------------------------------------------------------ the six entries

struct StoreEntry {
    std::string_view section;
    std::string_view key;
};

constexpr std::array<StoreEntry, 6> kStoreEntries{{
    {text::kSectionServer, "server"},
    {text::kSectionDatabase, "data"},
    {text::kSectionLogin, "user"},
    {text::kSectionPassword, "password"},
    {text::kSectionReport, "report"},
    {text::kSectionLogUser, "loguser"},
}};

// Both names already folded.
bool IsStoreEntry(std::string_view section, std::string_view key) {
    for (const auto& entry : kStoreEntries) {
        if (section == entry.section && key == entry.key) return true; // the six are folded already
    }
    return false;
}

// Which line of the file each of the six lives on: the first entry of its key
// in the first section of its name. Those lines, and only those, may change.
template <typename C>
std::vector<bool> StoreLines(const std::vector<std::basic_string_view<C>>& lines) {
    std::vector<bool> store(lines.size(), false);
    std::vector<std::string> seenSections;
    std::vector<std::string> seenEntries;
    bool countingSection = false; // inside the first section of its name
    std::string section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line<C> line = Classify(lines[i]);
        if (line.kind == Kind::Section) {
            const auto name = AsAnsi(line.name);
            section = name ? FoldedName(*name) : std::string("\n"); // "\n": no section a save names
            countingSection = true;
            for (const auto& seen : seenSections) countingSection = countingSection && seen != section;
            seenSections.push_back(section);
        } else if (line.kind == Kind::Entry && countingSection) {
            const auto key = AsAnsi(line.name);
            if (!key || !IsStoreEntry(section, FoldedName(*key))) continue;
            const std::string id = section + '\n' + FoldedName(*key);
            bool first = true;
            for (const auto& seen : seenEntries) first = first && seen != id;
            if (first) {
                seenEntries.push_back(id);
                store[i] = true;
            }
        }
    }
    return store;
}

// Each section and key name once, as the file spells it; the six left out.
template <typename C>
std::set<Entry> OtherEntries(const std::vector<std::basic_string_view<C>>& lines) {
    std::set<Entry> entries;
    std::optional<std::string> section;
    for (const auto& text : lines) {
        const Line<C> line = Classify(text);
        if (line.kind == Kind::Section) {
            section = AsAnsi(line.name);
        } else if (line.kind == Kind::Entry && section) {
            auto key = AsAnsi(line.name);
            if (key && !IsStoreEntry(FoldedName(*section), FoldedName(*key)))
                entries.insert({*section, std::move(*key)});
        }
    }
    return entries;
}

// The value as a read gives it back: cut at 2047 bytes, never inside a
// double-byte character; a lone lead byte is a character of its own, so the
// cut may fall right after it.
std::string AsRead(std::string_view value) {
    value = TrimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::size_t end = 0;
    while (end < value.size()) {
        const std::size_t length = GbkCharLength(value, end);
        if (end + length > kMaxValueBytes) break;
        end += length;
    }
    return std::string(value.substr(0, end));
}

bool IsUtf16(std::string_view file) {
    return file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
           static_cast<unsigned char>(file[1]) == 0xFE;
}

std::u16string Units(std::string_view file) {
    std::u16string units;
    units.reserve(file.size() / 2);
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        units +=
            static_cast<char16_t>(static_cast<unsigned char>(file[i]) | static_cast<unsigned char>(file[i + 1]) << 8);
    }
    return units;
}

// Every line of `before` but the six entries' lines is in `after`, in the
// same order; `after` has at most twelve lines more (six entries, six
// section headers).
template <typename C>
void CheckLinesKept(std::basic_string_view<C> before, std::basic_string_view<C> after) {
    const auto old = SplitLines(before);
    const auto now = SplitLines(after);
    const auto store = StoreLines(old);
    std::size_t j = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (store[i]) continue;
        while (j < now.size() && now[j] != old[i]) ++j;
        if (j == now.size()) Fail("a line of the file that is none of the six entries was lost or moved");
        ++j;
    }
    if (now.size() > old.size() + 12) Fail("a save added more lines than the six entries and their sections");
}

std::optional<std::string> Find(const IniReader& reader, std::string_view section, std::string_view key) {
    return reader.Find(section, key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::array<std::string, 6> values;
    for (std::size_t i = 0; i < 5; ++i) values[i] = input.ConsumeRandomLengthString();
    values[5] = "test";
    const std::string file = input.ConsumeRemainingBytesAsString();

    // The load a start-up does.
    const IniReader before(file);
    for (std::size_t i = 0; i < 5; ++i) (void)Find(before, kStoreEntries[i].section, kStoreEntries[i].key);

    std::vector<IniWrite> writes;
    bool refused = false;
    for (std::size_t i = 0; i < 6; ++i) {
        writes.push_back({std::string(kStoreEntries[i].section), std::string(kStoreEntries[i].key), values[i]});
        refused = refused || values[i].find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    }
    std::string saved;
    try {
        saved = ApplyIniWrites(file, writes);
    } catch (const tolvex::Error&) {
        if (!refused) Fail("a value without a line break or NUL was refused");
        return 0;
    }
    if (refused) Fail("a value with a line break or NUL was written");

    const bool utf16 = IsUtf16(file);
    if (IsUtf16(saved) != utf16) Fail("a save changed the file's encoding");
    const IniReader after(saved);

    for (std::size_t i = 0; i < 6; ++i) {
        // In a UTF-16 file a value goes through the code page, as Windows
        // converts it; only what survives that can come back unchanged.
        if (utf16 && !tolvex::platform::SurvivesCodePage(values[i])) continue;
        const auto read = Find(after, kStoreEntries[i].section, kStoreEntries[i].key);
        if (!read) Fail("an entry just saved is missing", kStoreEntries[i].key);
        if (*read != AsRead(values[i])) Fail("an entry just saved reads back differently", kStoreEntries[i].key);
    }

    std::set<Entry> entries;
    if (utf16) {
        const std::u16string oldUnits = Units(file);
        const std::u16string newUnits = Units(saved);
        entries = OtherEntries(SplitLines(std::u16string_view(oldUnits)));
        CheckLinesKept(std::u16string_view(oldUnits), std::u16string_view(newUnits));
        // The odd byte a UTF-16 file may end with stays its last byte.
        if (file.size() % 2 != 0 && (saved.size() % 2 == 0 || saved.back() != file.back())) {
            Fail("the odd last byte of a UTF-16 file was lost");
        }
    } else {
        entries = OtherEntries(SplitLines(std::string_view(file)));
        CheckLinesKept(std::string_view(file), std::string_view(saved));
    }
    for (const auto& entry : entries) {
        if (Find(before, entry.section, entry.key) != Find(after, entry.section, entry.key)) {
            Fail("an entry that is none of the six changed", entry.section + "/" + entry.key);
        }
    }

    if (ApplyIniWrites(saved, writes) != saved) Fail("saving the same values again changed the file");
    return 0;
}
