// Reading: the sections of a file found once, and its entries mapped when a
// caller looks up many.
#include "formats/ini/IniDocument.h"

#include "platform/codepage/Codepage.h"
#include "formats/ini/IniScanning.h"
#include "formats/ini/IniValueReading.h"

#include <unordered_map>
#include <variant>
#include <vector>

namespace tolvex::formats {

namespace {

// A linear scan in file order, so of two sections with the same name the earlier one wins. The
// pointer leads into the caller's vector and is null when no name matches.
template <typename C>
const SectionSpan<C>* FirstSection(const std::vector<SectionSpan<C>>& sections, View<C> name) {
    for (const auto& section : sections) {
        if (platform::SameName(section.name, name)) return &section;
    }
    return nullptr;
}

// The raw value (trimmed) of the first entry `key` in the section.
template <typename C>
std::optional<View<C>> FindRawValue(View<C> text, const SectionSpan<C>& section, View<C> key) {
    for (std::size_t pos = section.bodyBegin; pos < section.bodyEnd;) {
        const Line line = LineAt(text, pos);
        const ParsedLine<C> parsed = Parse(text, line);
        if (parsed.kind == LineKind::Entry && platform::SameName(parsed.name, key)) {
            // Parse gives the position of "=" in the whole text, not in the line. For "a = b"
            // starting at 10, equals is 12 and line.end 15, so two units from 13 are taken and
            // trimmed to "b".
            return TrimBlanks(text.substr(parsed.equals + 1, line.end - parsed.equals - 1));
        }
        pos = line.next;
    }
    return std::nullopt;
}

// The section names and the mapped values are views into text, so text must neither change nor
// move while the object lives.
template <typename C>
struct Indexed {
    Text<C> text;
    std::vector<SectionSpan<C>> sections;

    explicit Indexed(Text<C> units) : text(std::move(units)), sections(IndexSections(View<C>(text))) {}
    // Deleting the copy also leaves no implicit move, which could strand the views of a short
    // string held inside the object.
    Indexed(const Indexed&) = delete;
    Indexed& operator=(const Indexed&) = delete;

    std::optional<std::string> Find(View<C> section, View<C> key) const {
        std::optional<View<C>> raw;
        // Lookups that find nothing count too. The first 16 scan; the 17th builds the map, and
        // later ones use it.
        if (++lookups <= kLookupsBeforeMap) {
            if (const SectionSpan<C>* span = FirstSection(sections, section))
                raw = FindRawValue(View<C>(text), *span, key);
        } else {
            if (!mapped) MapEntries();
            const auto entry = entries.find(EntryKey(section, key));
            if (entry != entries.end()) raw = entry->second;
        }
        // An entry with nothing after its "=" is still found: raw then holds an empty view, not
        // nullopt.
        if (!raw) return std::nullopt;
        return ValueAsRead(*raw);
    }

private:
    // A few lookups (a load reads five entries) scan the headers; a caller
    // that reads many gets a map of every entry, so reading all of a large
    // file stays linear.
    static constexpr std::size_t kLookupsBeforeMap = 16;
    // Find is const yet changes this state, so calls on one object must not overlap.
    mutable std::size_t lookups = 0;
    mutable bool mapped = false;
    mutable std::unordered_map<Text<C>, View<C>> entries;

    // Folded section and key; a line break is in neither.
    static Text<C> EntryKey(View<C> section, View<C> key) {
        Text<C> folded;
        Text<C> entry;
        platform::FoldName(section, entry);
        // Without the separator, "ab" with "c" and "a" with "bc" would share one key.
        entry += C('\n');
        platform::FoldName(key, folded);
        entry += folded;
        return entry;
    }

    void MapEntries() const {
        const View<C> all(text);
        std::unordered_map<Text<C>, bool> seen; // sections after the first of a name are not read
        Text<C> folded;
        for (const auto& section : sections) {
            platform::FoldName(section.name, folded);
            if (!seen.try_emplace(folded, true).second) continue;
            for (std::size_t pos = section.bodyBegin; pos < section.bodyEnd;) {
                const Line line = LineAt(all, pos);
                const ParsedLine<C> parsed = Parse(all, line);
                if (parsed.kind == LineKind::Entry) {
                    // try_emplace keeps the first entry of a repeated key, the same one
                    // FindRawValue returns.
                    entries.try_emplace(EntryKey(section.name, parsed.name),
                                        TrimBlanks(all.substr(parsed.equals + 1, line.end - parsed.equals - 1)));
                }
                pos = line.next;
            }
        }
        // Set last: if building the map throws, the next lookup builds it again, and entries
        // already stored stay as they are.
        mapped = true;
    }
};

} // namespace

// Held by pointer, so moving an IniReader leaves the indexed text where its views expect it.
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
// A moved-from reader has no Impl, so Find must not be called on it until it is assigned again.
IniReader::IniReader(IniReader&&) noexcept = default;
IniReader& IniReader::operator=(IniReader&&) noexcept = default;

std::optional<std::string> IniReader::Find(std::string_view section, std::string_view key) const {
    section = TrimSpaces(section);
    key = TrimSpaces(key);
    if (const auto* ansi = std::get_if<Indexed<char>>(&impl_->document)) return ansi->Find(section, key);
    // The constructor leaves one of the two Indexed types in place, so this get does not meet
    // monostate.
    const auto& wide = std::get<Indexed<char16_t>>(impl_->document);
    return wide.Find(platform::AnsiToUtf16(section), platform::AnsiToUtf16(key));
}

// Copies the file and indexes its headers on each call.
std::optional<std::string> ReadIniEntry(std::string_view file, std::string_view section, std::string_view key) {
    return IniReader(std::string(file)).Find(section, key);
}

} // namespace tolvex::formats
