#pragma once
// A small model of what a REGEDIT4 text means, written from the format's
// rules rather than from the hive reader, so that a fault the reader and the
// writer share still shows:
// - keys and values are matched by the names' rule (TextRules.h: ASCII
//   letters in either case, a double-byte character only itself); a path
//   keeps the spelling of the keys already at or below each of its names,
//   its own otherwise;
// - "[-key]" removes the key and every key below it;
// - a value set again keeps its first spelling and its place, the last data
//   wins; "name"=- removes it;
// - a key path the registry cannot hold (more than 512 names, or a name of
//   more than 255 characters) is refused;
// - as the registry editor reads a file: lines end at CR LF, LF or CR;
//   blanks may precede the header; lines starting with ';' or '#' are
//   comments; a ';' comment may follow a value; backslashes ending a key
//   path are dropped; hex data goes on past a continuation over blank and
//   ';' lines, and ends at the end of the file; expandable and
//   multi-strings get a final NUL; a "\0" in a quoted text, a continued
//   line with no bytes, a line holding a NUL, or a REGEDIT4 string the
//   code page would give back otherwise, is refused;
// - a Version 5 text (ANSI here; UTF-16 files are not modelled) holds the
//   texts of hex(1), hex(2) and hex(7) as UTF-16LE.
// Keys are kept as a plain list, in the order they were (re)created; the
// registry editor's export writes them sorted (ExportOrder).
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"
#include "platform/registry/ValueTypes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::model {

struct RegValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};

struct RegKey {
    std::string path; // "" is HKEY_CURRENT_USER itself
    std::vector<RegValue> values;
};

using platform::FoldedName;
using platform::SameName;

// The names of a path, split at the backslashes that are characters.
inline std::vector<std::string> PathNames(std::string_view path) {
    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = platform::GbkCharLength(path, i);
        if (n == 1 && path[i] == '\\') {
            names.emplace_back();
        } else {
            names.back().append(path.substr(i, n));
        }
        i += n;
    }
    return names;
}

class RegModel {
public:
    std::vector<RegKey> keys;

    RegKey* Find(std::string_view path) {
        for (auto& key : keys) {
            if (SameName(key.path, path)) return &key;
        }
        return nullptr;
    }

    RegKey& Add(std::string_view path) {
        if (RegKey* key = Find(path)) return *key;
        std::string spelled;
        if (!path.empty()) {
            const auto names = PathNames(path);
            std::vector<std::string> prefix;
            for (std::size_t i = 0; i < names.size(); ++i) {
                prefix.push_back(FoldedName(names[i]));
                std::string name = names[i];
                for (const auto& key : keys) {
                    const auto other = key.path.empty() ? std::vector<std::string>{} : PathNames(key.path);
                    if (other.size() <= i) continue;
                    bool below = true;
                    for (std::size_t j = 0; j <= i; ++j) below = below && FoldedName(other[j]) == prefix[j];
                    if (below) {
                        name = other[i];
                        break;
                    }
                }
                if (i > 0) spelled += '\\';
                spelled += name;
            }
        }
        keys.push_back({spelled, {}});
        return keys.back();
    }

    // The key and its subkeys; never HKEY_CURRENT_USER (the path is not "").
    void Delete(std::string_view path) {
        const std::string folded = FoldedName(path);
        std::erase_if(keys, [&](const RegKey& key) {
            const std::string other = FoldedName(key.path);
            return other == folded ||
                   (other.size() > folded.size() && other.starts_with(folded) && other[folded.size()] == '\\' &&
                    platform::GbkCharLength(other, folded.size()) == 1);
        });
    }

    static void Set(RegKey& key, std::string_view name, std::uint32_t type, std::string data) {
        for (auto& value : key.values) {
            if (SameName(value.name, name)) {
                value.type = type;
                value.data = std::move(data);
                return;
            }
        }
        key.values.push_back({std::string(name), type, std::move(data)});
    }

    static void Remove(RegKey& key, std::string_view name) {
        std::erase_if(key.values, [&](const RegValue& value) { return SameName(value.name, name); });
    }
};

// The paths of the model's keys in the order an export lists them: by
// their names, one level after another, each name as the registry compares
// names (its UTF-16 units, ASCII letters upper-cased); a path before the
// longer ones it starts. Ties (names the code page cannot convert) go by
// the folded bytes.
inline std::vector<std::string> ExportOrder(const RegModel& model) {
    struct Entry {
        std::vector<std::pair<std::u16string, std::string>> names;
        std::string path;
    };
    std::vector<Entry> entries;
    for (const auto& key : model.keys) {
        Entry entry{{}, key.path};
        if (!key.path.empty()) {
            for (const auto& name : PathNames(key.path)) {
                std::u16string units = platform::AnsiToUtf16(name);
                for (auto& unit : units) {
                    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
                }
                entry.names.emplace_back(units, FoldedName(name));
            }
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.names < b.names; });
    std::vector<std::string> paths;
    for (auto& entry : entries) paths.push_back(std::move(entry.path));
    return paths;
}

// What a REGEDIT4 text holds, or the number of the first line it cannot be
// read past (counting from 1).
struct RegText {
    std::optional<RegModel> model;
    int badLine = 0;
};

namespace detail {

inline bool Blank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view SkipBlanks(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    return s;
}

inline bool AllBlank(std::string_view s) { return SkipBlanks(s).empty(); }

inline bool HasPrefixNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

inline int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::optional<std::uint32_t> HexNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : digits) {
        if (Hex(c) < 0) return std::nullopt;
        n = n * 16 + static_cast<std::uint32_t>(Hex(c));
    }
    return n;
}

struct Refused {};

class TextReader {
public:
    explicit TextReader(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = start;
            while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
            lines_.push_back(text.substr(start, end - start));
            start = text.substr(end).starts_with("\r\n") ? end + 2 : end + 1;
        }
    }

    // A line holding a NUL is refused, wherever the reading has got to.
    RegText Read() {
        RegText read = ReadLines();
        for (std::size_t n = 0; n < lines_.size(); ++n) {
            if (lines_[n].find('\0') == std::string_view::npos) continue;
            const int line = static_cast<int>(n) + 1;
            if (read.model || read.badLine > line) read = {std::nullopt, line};
            break;
        }
        return read;
    }

private:
    RegText ReadLines() {
        RegModel model;
        if (lines_.empty()) return {model, 0};
        try {
            std::string_view header = SkipBlanks(lines_[0]);
            while (!header.empty() && Blank(header.back())) header.remove_suffix(1);
            version5_ = header == "Windows Registry Editor Version 5.00";
            if (header != "REGEDIT4" && !version5_) throw Refused{};
            RegKey* key = nullptr; // where values go; null before a key or after a deletion
            bool deleting = false;
            for (at_ = 1; at_ < lines_.size(); ++at_) {
                const std::string_view line = SkipBlanks(lines_[at_]);
                if (line.empty() || line.front() == ';' || line.front() == '#') continue;
                if (line.front() == '[') {
                    deleting = line.size() > 1 && line[1] == '-';
                    const std::string path = KeyPath(line.substr(deleting ? 2 : 1), deleting);
                    if (deleting) {
                        model.Delete(path);
                        key = nullptr;
                    } else {
                        // Adding never moves a key, so the pointer stays good
                        // until the next key line.
                        key = &model.Add(path);
                    }
                } else if ((line.front() == '"' || line.front() == '@') && key) {
                    Value(line, *key);
                } else {
                    throw Refused{};
                }
            }
            return {model, 0};
        } catch (const Refused&) {
            return {std::nullopt, static_cast<int>(at_) + 1};
        }
    }

private:
    // What the registry holds at most: 512 names below the root, each of
    // 255 characters.
    static constexpr std::size_t kDeepest = 512;
    static constexpr std::size_t kLongestName = 255;

    static std::size_t Characters(std::string_view name) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < name.size(); i += platform::GbkCharLength(name, i)) ++count;
        return count;
    }

    std::string KeyPath(std::string_view rest, bool deleting) {
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 0; i < rest.size(); i += platform::GbkCharLength(rest, i)) {
            if (rest[i] == ']' && platform::GbkCharLength(rest, i) == 1) close = i;
        }
        if (close == std::string_view::npos || !AllBlank(rest.substr(close + 1))) throw Refused{};
        const std::string_view full = rest.substr(0, close);
        constexpr std::string_view root = "HKEY_CURRENT_USER";
        if (!HasPrefixNoCase(full, root)) throw Refused{};
        if (full.size() == root.size()) {
            if (deleting) throw Refused{};
            return {};
        }
        if (full[root.size()] != '\\') throw Refused{};
        std::string_view path = full.substr(root.size() + 1);
        auto names = PathNames(path);
        if (names.size() == 1 && names[0].empty()) { // the root and a backslash
            if (deleting) throw Refused{};
            return {};
        }
        while (names.size() > 1 && names.back().empty()) names.pop_back();
        if (names.size() == 1 && names[0].empty()) throw Refused{};
        std::string kept;
        for (std::size_t i = 0; i < names.size(); ++i) kept += (i ? "\\" : "") + names[i];
        return Checked(kept);
    }

    std::string Checked(const std::string& path) {
        const auto names = PathNames(path);
        if (names.size() > kDeepest) throw Refused{};
        for (const auto& name : names) {
            if (name.empty() || name.find('\0') != std::string::npos || Characters(name) > kLongestName)
                throw Refused{};
        }
        return std::string(path);
    }

    // From just after an opening quote to its closing one; only \\ and \"
    // are escapes.
    static std::string Quoted(std::string_view line, std::size_t& i) {
        std::string text;
        while (i < line.size()) {
            const std::size_t n = platform::GbkCharLength(line, i);
            if (n == 1 && line[i] == '"') {
                ++i;
                return text;
            }
            if (n == 1 && line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '0') throw Refused{};
            if (n == 1 && line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
                text += line[i + 1];
                i += 2;
            } else {
                text.append(line.substr(i, n));
                i += n;
            }
        }
        throw Refused{};
    }

    void Value(std::string_view line, RegKey& key) {
        std::size_t i = 1;
        const std::string name = line.front() == '@' ? std::string() : Quoted(line, i);
        std::string_view rest = SkipBlanks(line.substr(i));
        if (!rest.starts_with('=')) throw Refused{};
        rest = SkipBlanks(rest.substr(1));
        std::string_view trimmed = rest;
        while (!trimmed.empty() && Blank(trimmed.back())) trimmed.remove_suffix(1);

        if (rest.starts_with('"')) {
            std::size_t j = 1;
            std::string text = Quoted(rest, j);
            if (!Ends(rest.substr(j))) throw Refused{};
            text += '\0';
            // Version 5: the registry holds the text through UTF-16.
            if (version5_) text = platform::Utf16ToAnsiLossy(platform::AnsiToUtf16(text));
            // REGEDIT4: a text the code page would give back otherwise is refused.
            if (!version5_ && !platform::SurvivesCodePage(text)) throw Refused{};
            RegModel::Set(key, name, platform::kRegSz, text);
        } else if (rest.starts_with('-') && Ends(rest.substr(1))) {
            RegModel::Remove(key, name);
        } else if (HasPrefixNoCase(rest, "DWORD:")) {
            std::string_view digits = SkipBlanks(rest.substr(6));
            digits = digits.substr(0, digits.find(';'));
            while (!digits.empty() && Blank(digits.back())) digits.remove_suffix(1);
            const auto n = HexNumber(digits);
            if (!n) throw Refused{};
            std::string data;
            for (int b = 0; b < 4; ++b) data += static_cast<char>(*n >> (8 * b));
            RegModel::Set(key, name, platform::kRegDword, data);
        } else if (HasPrefixNoCase(rest, "HEX:")) {
            RegModel::Set(key, name, platform::kRegBinary, Bytes(rest.substr(4)));
        } else if (HasPrefixNoCase(rest, "HEX(")) {
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') throw Refused{};
            const auto type = HexNumber(rest.substr(4, close - 4));
            if (!type) throw Refused{};
            std::string data = Bytes(rest.substr(close + 2));
            const bool text =
                *type == platform::kRegSz || *type == platform::kRegExpandSz || *type == platform::kRegMultiSz;
            const bool strings = *type == platform::kRegExpandSz || *type == platform::kRegMultiSz;
            if (version5_ && text) {
                // UTF-16LE in a Version 5 text. The string types end with a
                // NUL unit, a last half unit completed first; the hive holds
                // the code page's text (of the whole units only).
                if (strings && !data.empty()) {
                    if (data.size() % 2 == 1) data += '\0';
                    if (data[data.size() - 1] != '\0' || data[data.size() - 2] != '\0') data += std::string(2, '\0');
                }
                std::u16string units;
                for (std::size_t b = 0; b + 1 < data.size(); b += 2) {
                    units += static_cast<char16_t>(static_cast<unsigned char>(data[b]) |
                                                   static_cast<unsigned char>(data[b + 1]) << 8);
                }
                data = platform::Utf16ToAnsiLossy(units);
            } else if (strings && !data.empty() && data.back() != '\0') {
                data += '\0';
            }
            RegModel::Set(key, name, *type, data);
        } else {
            throw Refused{};
        }
    }

    // Nothing, or a ';' comment.
    static bool Ends(std::string_view rest) {
        rest = SkipBlanks(rest);
        return rest.empty() || rest.front() == ';';
    }

    // "xx,xx,..." with one or two digits a byte, up to the line's end or a
    // ';'; a backslash where a byte may start, with at most a ';' comment
    // after it, goes on on the next line that is not blank or a ';' line;
    // there a byte must come first. Past the last line the data ends.
    std::string Bytes(std::string_view rest) {
        std::string data;
        bool needComma = false;
        bool continued = false; // at the start of a continued line
        for (;;) {
            rest = SkipBlanks(rest);
            if (rest.empty() || rest.front() == ';') {
                if (continued) throw Refused{};
                return data;
            }
            if (rest.front() == '\\') {
                if (needComma || continued || !Ends(rest.substr(1))) throw Refused{};
                do {
                    if (at_ + 1 >= lines_.size()) return data;
                    rest = lines_[++at_];
                } while (Ends(rest));
                continued = true;
                continue;
            }
            continued = false;
            if (needComma) {
                if (rest.front() != ',') throw Refused{};
                rest.remove_prefix(1);
                needComma = false;
            } else {
                std::size_t digits = 0;
                while (digits < rest.size() && Hex(rest[digits]) >= 0) ++digits;
                if (digits == 0 || digits > 2) throw Refused{};
                data += static_cast<char>(*HexNumber(rest.substr(0, digits)));
                rest.remove_prefix(digits);
                needComma = true;
            }
        }
    }

    std::vector<std::string_view> lines_;
    std::size_t at_ = 0;
    bool version5_ = false; // "Windows Registry Editor Version 5.00"
};

} // namespace detail

inline RegText ReadRegText(std::string_view text) { return detail::TextReader(text).Read(); }

} // namespace tolvex::model
