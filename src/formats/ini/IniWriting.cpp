// Writing: an existing entry gets its new value in place, a new one goes into
// its section (or a new section), and a UTF-16 file is encoded back as it came.
#include "formats/ini/IniDocument.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"
#include "formats/ini/IniScanning.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tolvex::formats {

namespace {

// The mark, the units, and the odd byte the original file ended with, if it
// had one: kept at the very end so that every unit stays aligned.
std::string EncodeUtf16(std::u16string_view units, std::string_view original) {
    std::string bytes("\xFF\xFE", 2);
    bytes += platform::Utf16LeBytes(units);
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
        platform::FoldName(View<C>(write.section), folded);
        const auto [section, newSection] = targetIndex.try_emplace(folded, targets.size());
        if (newSection) targets.push_back({write.section, {}, {}, nullptr});
        Target& target = targets[section->second];
        platform::FoldName(View<C>(write.key), folded);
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
        platform::FoldName(section.name, folded);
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
                platform::FoldName(parsed.name, folded);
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
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

} // namespace

void CheckIniWrite(const IniWrite& write, std::string_view target) {
    if (platform::HoldsLineBreakOrNul(write.section) || platform::HoldsLineBreakOrNul(write.key) ||
        platform::HoldsLineBreakOrNul(write.value)) {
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
            wide.push_back({platform::AnsiToUtf16(TrimSpaces(write.section)),
                            platform::AnsiToUtf16(TrimSpaces(write.key)), platform::AnsiToUtf16(write.value)});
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

} // namespace tolvex::formats
