#include "formats/reg/Hive.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tolvex::formats {

namespace {
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::string_view kNewline = "\r\n";
// Hex data wraps once a line reaches this column, continuation lines
// indented by two spaces, as the registry editor lays out its exports.
constexpr std::size_t kHexWrapColumn = 77;

std::size_t CharLength(std::string_view text, std::size_t i) { return platform::GbkCharLength(text, i); }

// Splits at the backslashes that are characters of their own.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = CharLength(path, i);
        if (n == 1 && path[i] == '\\') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
        i += n;
    }
    parts.push_back(path.substr(start));
    return parts;
}

// Why the registry could not hold `path` (the names below the root), or
// nullptr. Stops at the first fault, so that a path of a million names costs
// no more than reading it.
const char* PathFault(std::string_view path) {
    std::size_t depth = 1;
    std::size_t length = 0; // of the name being read, in characters
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = CharLength(path, i);
        if (n == 1 && path[i] == '\\') {
            if (length == 0) return "a key path with an empty name in it";
            if (++depth > kMaxKeyDepth) return "a key path more than 512 levels deep, which the registry cannot hold";
            length = 0;
        } else {
            if (n == 1 && path[i] == '\0') return "a key name with a NUL byte";
            if (++length > kMaxKeyNameLength)
                return "a key name longer than 255 characters, which the registry cannot hold";
        }
        i += n;
    }
    return length == 0 ? "a key path with an empty name in it" : nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A line (its blanks skipped) that holds nothing to read: blank, or a
// comment starting with ';' or '#'.
bool IsCommentLine(std::string_view line) { return line.empty() || line.front() == ';' || line.front() == '#'; }

// What follows a value's data (its blanks skipped) ends it: nothing, or a
// ';' comment (a '#' there makes the registry editor skip the line).
bool EndsValue(std::string_view rest) { return rest.empty() || rest.front() == ';'; }

// `rest` up to a ';' comment.
std::string_view UpToComment(std::string_view rest) { return rest.substr(0, rest.find(';')); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && platform::SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        number = number << 4 | static_cast<std::uint32_t>(d);
    }
    return number;
}

} // namespace

// ---------------------------------------------------------------- model

const HiveValue* HiveKey::FindValue(std::string_view name) const {
    for (const auto& value : values) {
        if (platform::SameName(value.name, name)) return &value;
    }
    return nullptr;
}

void HiveKey::SetValue(std::string_view name, std::uint32_t type, std::string data) {
    for (auto& value : values) {
        if (platform::SameName(value.name, name)) {
            value.type = type;
            value.data = std::move(data);
            value.wide.clear();
            return;
        }
    }
    values.push_back({std::string(name), type, std::move(data), {}});
}

void HiveKey::RemoveValue(std::string_view name) {
    std::erase_if(values, [&](const HiveValue& value) { return platform::SameName(value.name, name); });
}

HiveValueIndex::HiveValueIndex(const HiveKey& key) : removed_(key.values.size(), false) {
    byName_.reserve(key.values.size());
    // A name twice (only a hand-made key has that) is found where FindValue finds it.
    for (std::size_t i = 0; i < key.values.size(); ++i) byName_.emplace(platform::FoldedName(key.values[i].name), i);
}

void HiveValueIndex::Set(HiveKey& key, std::string_view name, std::uint32_t type, std::string data, std::string wide) {
    platform::FoldName(name, folded_);
    const auto [found, added] = byName_.try_emplace(folded_, key.values.size());
    if (!added) {
        HiveValue& value = key.values[found->second];
        value.type = type;
        value.data = std::move(data);
        value.wide = std::move(wide);
        return;
    }
    key.values.push_back({std::string(name), type, std::move(data), std::move(wide)});
    removed_.push_back(false);
}

void HiveValueIndex::Remove(HiveKey& key, std::string_view name) {
    platform::FoldName(name, folded_);
    const auto found = byName_.find(folded_);
    if (found == byName_.end()) return;
    removed_[found->second] = true;
    key.values[found->second] = {};
    ++removals_;
    byName_.erase(found);
}

void HiveValueIndex::Compact(HiveKey& key) {
    if (removals_ == 0) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        if (removed_[i]) continue;
        if (kept != i) {
            key.values[kept] = std::move(key.values[i]);
            platform::FoldName(key.values[kept].name, folded_);
            byName_[folded_] = kept;
        }
        ++kept;
    }
    key.values.resize(kept);
    removed_.assign(kept, false);
    removals_ = 0;
}

// The node of `path`, or kNone when no key lies at or below it.
std::size_t Hive::FindNode(std::string_view path) const {
    std::size_t node = 0;
    if (path.empty()) return node;
    for (std::string_view part : SplitPath(path)) {
        const auto& children = nodes_[node].children;
        const auto found = children.find(platform::FoldedName(part));
        if (found == children.end()) return kNone;
        node = found->second;
    }
    return node;
}

HiveKey* Hive::FindKey(std::string_view path) { return const_cast<HiveKey*>(std::as_const(*this).FindKey(path)); }

const HiveKey* Hive::FindKey(std::string_view path) const {
    const std::size_t node = FindNode(path);
    return node == kNone || nodes_[node].key == kNone ? nullptr : &keys_[nodes_[node].key];
}

bool Hive::HasKey(std::string_view path) const { return FindNode(path) != kNone; }

HiveKey& Hive::AddKey(std::string_view path) {
    std::size_t node = 0;
    std::string spelled;
    if (!path.empty()) {
        bool first = true;
        for (std::string_view part : SplitPath(path)) {
            std::string folded = platform::FoldedName(part);
            const auto found = nodes_[node].children.find(folded);
            node = found != nodes_[node].children.end() ? found->second : NewNode(node, part, std::move(folded));
            if (!first) spelled += '\\';
            spelled += nodes_[node].name;
            first = false;
        }
    }
    if (nodes_[node].key != kNone) return keys_[nodes_[node].key];
    nodes_[node].key = keys_.size();
    keys_.push_back({std::move(spelled), {}});
    nodeOf_.push_back(node);
    for (std::size_t n = node; n != kNone; n = nodes_[n].parent) ++nodes_[n].keysBelow;
    return keys_.back();
}

void Hive::DeleteKey(std::string_view path) {
    if (Unlink(path)) CloseGaps();
}

std::size_t Hive::NewNode(std::size_t parent, std::string_view name, std::string folded) {
    std::size_t node = nodes_.size();
    if (freeNodes_.empty()) {
        nodes_.emplace_back();
    } else {
        node = freeNodes_.back();
        freeNodes_.pop_back();
    }
    nodes_[node].name = name;
    nodes_[node].parent = parent;
    nodes_[parent].children.emplace(std::move(folded), node);
    return node;
}

void Hive::FreeNode(std::size_t node) {
    nodes_[node] = Node{};
    freeNodes_.push_back(node);
}

bool Hive::Unlink(std::string_view path) {
    // The nodes from the root down to the path's, with their folded names.
    std::vector<std::size_t> chain{0};
    std::vector<std::string> names;
    if (!path.empty()) {
        for (std::string_view part : SplitPath(path)) {
            names.push_back(platform::FoldedName(part));
            const auto& children = nodes_[chain.back()].children;
            const auto found = children.find(names.back());
            if (found == children.end()) return false;
            chain.push_back(found->second);
        }
    }
    const std::size_t removed = nodes_[chain.back()].keysBelow;

    // The subtree: its keys become gaps, its nodes free (the root stays).
    std::vector<std::size_t> pending{chain.back()};
    while (!pending.empty()) {
        const std::size_t node = pending.back();
        pending.pop_back();
        for (const auto& [name, child] : nodes_[node].children) pending.push_back(child);
        if (nodes_[node].key != kNone) nodeOf_[nodes_[node].key] = kNone;
        if (node == 0) {
            nodes_[0] = Node{};
        } else {
            FreeNode(node);
        }
    }

    // Ancestors left with no key at or below them are no longer paths.
    bool detach = chain.size() > 1;
    for (std::size_t i = chain.size() - 1; i-- > 0;) {
        Node& node = nodes_[chain[i]];
        if (detach) node.children.erase(names[i]);
        node.keysBelow -= removed;
        detach = i > 0 && node.keysBelow == 0;
        if (detach) FreeNode(chain[i]);
    }
    return removed > 0;
}

void Hive::CloseGaps() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (nodeOf_[i] == kNone) continue;
        if (kept != i) {
            keys_[kept] = std::move(keys_[i]);
            nodeOf_[kept] = nodeOf_[i];
        }
        nodes_[nodeOf_[kept]].key = kept;
        ++kept;
    }
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(kept), keys_.end());
    nodeOf_.resize(kept);
}

bool Hive::operator==(const Hive& other) const {
    if (format_ != other.format_ || keys_.size() != other.keys_.size()) return false;
    for (const HiveKey& key : keys_) {
        const HiveKey* same = other.FindKey(key.path);
        if (!same || !(*same == key)) return false;
    }
    return true;
}

namespace {

// A name as the registry orders it: its UTF-16 units, letters in upper case
// (the registry compares names upper-cased, so "_" sorts after letters).
// Only ASCII letters are folded, as names match (TextRules.h); the registry
// would fold GBK's Greek and Cyrillic letters too, which no name of the
// program's own holds.
std::u16string OrderOf(std::string_view name) {
    std::u16string units = platform::AnsiToUtf16(name);
    for (char16_t& unit : units) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return units;
}

} // namespace

std::vector<const HiveKey*> Hive::KeysInExportOrder() const {
    std::vector<const HiveKey*> order;
    order.reserve(keys_.size());
    // Depth first; a node's children go on the stack in reverse order, so
    // that the first in order comes off first.
    std::vector<std::size_t> pending{0};
    // Two names the code page cannot convert may have the same order; their
    // folded bytes, unique among siblings, then decide, so that equal hives
    // give the same text.
    struct Child {
        std::u16string order;
        std::string_view folded;
        std::size_t node;
        bool operator<(const Child& other) const {
            return order != other.order ? order < other.order : folded < other.folded;
        }
    };
    std::vector<Child> children;
    while (!pending.empty()) {
        const Node& node = nodes_[pending.back()];
        pending.pop_back();
        if (node.key != kNone) order.push_back(&keys_[node.key]);
        children.clear();
        for (const auto& [folded, child] : node.children)
            children.push_back({OrderOf(nodes_[child].name), folded, child});
        std::sort(children.begin(), children.end());
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->node);
    }
    return order;
}

std::optional<std::string> NormaliseKeyPath(std::string_view path) {
    if (path.starts_with('\\')) path.remove_prefix(1);
    if (path.empty()) return std::string();
    if (PathFault(path)) return std::nullopt;
    for (std::string_view part : SplitPath(path)) {
        if (!IsWritableName(part)) return std::nullopt;
    }
    return std::string(path);
}

bool IsWritableName(std::string_view name) {
    return !platform::HoldsLineBreakOrNul(name) && platform::IsWellFormedGbk(name);
}

// ---------------------------------------------------------------- reading

namespace {

bool IsTextType(std::uint32_t type) {
    return type == platform::kRegSz || type == platform::kRegExpandSz || type == platform::kRegMultiSz;
}

// The text of a Version 5 file's hex(1), hex(2) or hex(7) data (UTF-16LE)
// in the code page: the data, and its UTF-16 bytes too when the code page
// cannot give them back.
std::pair<std::string, std::string> FromWideData(std::string wide) {
    std::string data = platform::Utf16ToAnsiLossy(platform::Utf16FromLeBytes(wide));
    if (platform::Utf16LeBytes(platform::AnsiToUtf16(data)) == wide) wide.clear();
    return {std::move(data), std::move(wide)};
}

// The quoted texts of a value line `"name"="text"` of UTF-16 units, or
// nothing when the line is not of that form (the reader has read the line
// in the code page already and refused what it cannot take).
struct WideStringLine {
    std::u16string name;
    std::u16string text; // empty when the data is no quoted string
    bool quoted = false;
};

std::u16string_view TrimLeftWide(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    return s;
}

std::u16string ParseQuotedWide(std::u16string_view line, std::size_t& i) {
    std::u16string text;
    while (i < line.size() && line[i] != u'"') {
        if (line[i] == u'\\' && i + 1 < line.size() && (line[i + 1] == u'\\' || line[i + 1] == u'"')) ++i;
        text += line[i++];
    }
    ++i;
    return text;
}

WideStringLine ParseWideLine(std::u16string_view line) {
    WideStringLine parsed;
    line = TrimLeftWide(line);
    std::size_t i = 1;
    if (line.front() == u'"') parsed.name = ParseQuotedWide(line, i);
    std::u16string_view rest = TrimLeftWide(line.substr(i));
    rest = TrimLeftWide(rest.substr(1)); // the '='
    if (!rest.empty() && rest.front() == u'"') {
        std::size_t j = 1;
        parsed.text = ParseQuotedWide(rest, j);
        parsed.quoted = true;
    }
    return parsed;
}

} // namespace

class HiveReader {
public:
    // `wideLines`: for a text read from UTF-16, the lines (by number) the
    // code page could not hold, as UTF-16; `text` holds them converted.
    HiveReader(std::string_view text, bool utf16, std::unordered_map<int, std::u16string> wideLines = {})
        : text_(text),
          utf16_(utf16),
          wideLines_(std::move(wideLines)) {}

    Hive Parse() {
        Hive hive;
        if (text_.empty()) return hive;
        std::string_view line;
        // Blanks may come before the header, as the registry editor reads it.
        if (!NextLine(line)) Fail("the file does not start with " + std::string(kHeader));
        const std::string_view header = TrimRight(TrimLeft(line));
        if (header == kHeader5) {
            hive.SetFormat(utf16_ ? HiveFormat::Version5Utf16 : HiveFormat::Version5Ansi);
        } else if (header != kHeader || utf16_) {
            Fail(utf16_ ? "a UTF-16 file that does not start with " + std::string(kHeader5)
                        : "the file does not start with " + std::string(kHeader) + " or " + std::string(kHeader5));
        }
        version5_ = hive.Format() != HiveFormat::Regedit4;
        // Where value lines go: a key, none yet, or a key being deleted.
        // Only key lines add keys, so `key` stays valid until the next one.
        enum class Target { None, Key, Deleted } target = Target::None;
        HiveKey* key = nullptr;
        // Per key that value lines went to (by its place in the hive, which
        // a deletion leaves a gap at until the end): its values by name.
        std::unordered_map<std::size_t, HiveValueIndex> indexes;
        HiveValueIndex* index = nullptr;
        while (NextLine(line)) {
            line = TrimLeft(line);
            if (IsCommentLine(line)) continue;
            if (line.front() == '[') {
                if (wideLines_.contains(lineNumber_)) Fail("a key name the system code page (GBK) cannot hold");
                const bool deletion = line.size() > 1 && line[1] == '-';
                const std::string keyPath = ParseKeyLine(line.substr(deletion ? 2 : 1), deletion);
                if (deletion) {
                    hive.Unlink(keyPath);
                    target = Target::Deleted;
                } else {
                    key = &hive.AddKey(keyPath);
                    index = &indexes.try_emplace(static_cast<std::size_t>(key - hive.keys_.data()), *key).first->second;
                    target = Target::Key;
                }
                continue;
            }
            if (line.front() != '"' && line.front() != '@') Fail("a line that is neither a key, a value nor a comment");
            if (target == Target::None) Fail("a value before the first key");
            if (target == Target::Deleted) Fail("a value under a key deletion");
            ParseValueLine(line, *key, *index);
        }
        for (auto& [place, values] : indexes) {
            if (hive.nodeOf_[place] != Hive::kNone) values.Compact(hive.keys_[place]);
        }
        hive.CloseGaps();
        return hive;
    }

private:
    [[noreturn]] void Fail(const std::string& reason) const { throw HiveSyntaxError(lineNumber_, reason); }

    // A line ends at CR LF, LF or a CR alone. The registry editor reads
    // its lines as NUL-terminated texts: what follows a NUL in a line never
    // reaches the registry, so a line holding one is not imported whole.
    bool NextLine(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        std::size_t end = text_.find_first_of("\r\n", position_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(position_, end - position_);
        position_ = end + 1;
        if (end < text_.size() && text_[end] == '\r' && position_ < text_.size() && text_[position_] == '\n')
            ++position_;
        ++lineNumber_;
        if (line.find('\0') != std::string_view::npos)
            Fail("a NUL character, which the registry editor does not import");
        return true;
    }

    // `rest` follows "[" or "[-": a path under the root, then the last "]".
    std::string ParseKeyLine(std::string_view rest, bool deletion) {
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 0; i < rest.size();) {
            const std::size_t n = CharLength(rest, i);
            if (n == 1 && rest[i] == ']') close = i;
            i += n;
        }
        if (close == std::string_view::npos) Fail("a key line without its closing ']'");
        if (!TrimLeft(rest.substr(close + 1)).empty()) Fail("text after the key's closing ']'");
        const std::string_view full = rest.substr(0, close);
        if (!StartsWithNoCase(full, kRoot) || (full.size() > kRoot.size() && full[kRoot.size()] != '\\')) {
            Fail("a key that is not under " + std::string(kRoot));
        }
        std::string_view path = full.substr(kRoot.size());
        if (path.empty()) {
            if (deletion) Fail(std::string(kRoot) + " itself cannot be deleted");
            return {};
        }
        path.remove_prefix(1);
        // Backslashes ending the path name no key, as an import takes it.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < path.size();) {
            const std::size_t n = CharLength(path, i);
            i += n;
            if (n != 1 || path[i - 1] != '\\') kept = i;
        }
        if (kept == 0 && !path.empty()) Fail("a key path with an empty name in it");
        path = path.substr(0, kept);
        if (path.empty()) {
            if (deletion) Fail(std::string(kRoot) + " itself cannot be deleted");
            return {};
        }
        if (const char* fault = PathFault(path)) Fail(fault);
        return std::string(path);
    }

    // A quoted text from `line` at `i` (just after its opening quote) up to
    // its closing quote; `i` ends after that quote. Only \\ and \" are
    // escapes; a backslash before anything else is kept as it is, but for
    // \0, which makes the registry editor skip the line.
    std::string ParseQuoted(std::string_view line, std::size_t& i, const char* what) {
        std::string text;
        while (i < line.size()) {
            const std::size_t n = CharLength(line, i);
            if (n == 1 && line[i] == '"') {
                ++i;
                return text;
            }
            if (n == 1 && line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '0') {
                Fail(std::string("a \\0 in a ") + what + ", which the registry editor does not import");
            }
            if (n == 1 && line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
                text += line[i + 1];
                i += 2;
                continue;
            }
            text.append(line.substr(i, n));
            i += n;
        }
        Fail(std::string("an unterminated ") + what);
    }

    void ParseValueLine(std::string_view line, HiveKey& key, HiveValueIndex& values) {
        std::size_t i = 1;
        const std::string name = line.front() == '@' ? std::string() : ParseQuoted(line, i, "value name");
        std::string_view rest = TrimLeft(line.substr(i));
        if (rest.empty() || rest.front() != '=') Fail("a value name without '='");
        rest = TrimLeft(rest.substr(1));

        // A line the code page could not hold: its name must be one the
        // code page holds; a string keeps its UTF-16 text.
        std::string wideText;
        if (const auto wide = wideLines_.find(lineNumber_); wide != wideLines_.end()) {
            const WideStringLine parsed = ParseWideLine(wide->second);
            if (platform::AnsiToUtf16(name) != parsed.name) Fail("a value name the system code page (GBK) cannot hold");
            if (parsed.quoted) wideText = platform::Utf16LeBytes(parsed.text + u'\0');
        }

        if (!rest.empty() && rest.front() == '"') {
            std::size_t j = 1;
            std::string text = ParseQuoted(rest, j, "string");
            if (!EndsValue(TrimLeft(rest.substr(j)))) Fail("text after a string's closing quote");
            text += '\0';
            // The registry holds texts in UTF-16: bytes that are no text of
            // the code page come back from it otherwise. A REGEDIT4 file has
            // no form to keep them in, so it is refused; an ANSI Version 5
            // text keeps its UTF-16 form.
            if (!version5_ && !platform::SurvivesCodePage(text)) {
                Fail("a string the system code page (GBK) cannot hold as it is");
            }
            if (version5_ && !utf16_ && !platform::SurvivesCodePage(text)) {
                const std::u16string units = platform::AnsiToUtf16(text);
                wideText = platform::Utf16LeBytes(units);
                text = platform::Utf16ToAnsiLossy(units);
            }
            values.Set(key, name, platform::kRegSz, std::move(text), std::move(wideText));
        } else if (rest.starts_with('-') && EndsValue(TrimLeft(rest.substr(1)))) {
            values.Remove(key, name);
        } else if (StartsWithNoCase(rest, "dword:")) {
            const auto number = ParseHexNumber(TrimRight(UpToComment(TrimLeft(rest.substr(6)))));
            if (!number) Fail("a dword that is not 1 to 8 hex digits");
            std::string data(4, '\0');
            for (int b = 0; b < 4; ++b) data[b] = static_cast<char>(*number >> (8 * b) & 0xFF);
            values.Set(key, name, platform::kRegDword, std::move(data));
        } else if (StartsWithNoCase(rest, "hex:")) {
            values.Set(key, name, platform::kRegBinary, ParseHexBytes(rest.substr(4)));
        } else if (StartsWithNoCase(rest, "hex(")) {
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
                Fail("a hex(type): prefix without its ')' or ':'");
            }
            const auto type = ParseHexNumber(rest.substr(4, close - 4));
            if (!type) Fail("a value type that is not 1 to 8 hex digits");
            std::string data = ParseHexBytes(rest.substr(close + 2));
            // The import ends expandable and multi-strings with the NUL the
            // text left out; in a Version 5 text, where they are UTF-16, a
            // last half unit is completed first.
            if ((*type == platform::kRegExpandSz || *type == platform::kRegMultiSz) && !data.empty()) {
                if (!version5_) {
                    if (data.back() != '\0') data += '\0';
                } else {
                    if (data.size() % 2 != 0) data += '\0';
                    if (!data.ends_with(std::string_view("\0\0", 2))) data.append(2, '\0');
                }
            }
            if (version5_ && IsTextType(*type)) {
                auto [ansi, wide] = FromWideData(std::move(data));
                values.Set(key, name, *type, std::move(ansi), std::move(wide));
            } else {
                values.Set(key, name, *type, std::move(data));
            }
        } else {
            Fail("value data of a form this reader does not know");
        }
    }

    // Comma-separated bytes of one or two hex digits, up to the line's end
    // or a ';' comment. A backslash (and a comment) ending a line, after a
    // comma or straight after the prefix, continues the list on the next
    // line that is neither blank nor a ';' comment; at the end of the file
    // the list ends. A continued line must start with a byte.
    std::string ParseHexBytes(std::string_view rest) {
        std::string data;
        bool afterByte = false;
        bool startOfContinued = false;
        for (;;) {
            rest = TrimLeft(rest);
            if (EndsValue(rest)) {
                if (startOfContinued) Fail("a continued line without hex bytes");
                return data;
            }
            if (rest.front() == '\\') {
                const std::string_view after = TrimLeft(rest.substr(1));
                if (!after.empty() && after.front() != ';') Fail("text after a line continuation");
                if (afterByte) Fail("a line continuation without a comma before it");
                if (startOfContinued) Fail("a continued line without hex bytes");
                do {
                    if (!NextLine(rest)) return data;
                    rest = TrimLeft(rest);
                } while (EndsValue(rest));
                startOfContinued = true;
                continue;
            }
            startOfContinued = false;
            if (afterByte) {
                if (rest.front() != ',') Fail("hex bytes not separated by commas");
                rest.remove_prefix(1);
                afterByte = false;
                continue;
            }
            std::size_t digits = 0;
            while (digits < rest.size() && digits < 3 && HexDigit(rest[digits]) >= 0) ++digits;
            if (digits == 0 || digits > 2) Fail("a hex byte that is not one or two hex digits");
            data += static_cast<char>(*ParseHexNumber(rest.substr(0, digits)));
            rest.remove_prefix(digits);
            afterByte = true;
        }
    }

    std::string_view text_;
    bool utf16_;
    std::unordered_map<int, std::u16string> wideLines_;
    bool version5_ = false;
    std::size_t position_ = 0;
    int lineNumber_ = 0;
};

HiveSyntaxError::HiveSyntaxError(int line, const std::string& reason)
    : Error("line " + std::to_string(line) + ": " + reason),
      line_(line) {}

Hive ParseHive(std::string_view text) {
    if (!text.starts_with(kUtf16Bom)) return HiveReader(text, false).Parse();
    // UTF-16LE: read line by line in the code page, with the lines it cannot
    // hold kept as UTF-16 too. Line ends are kept as they were, so that the
    // lines have their numbers.
    text.remove_prefix(kUtf16Bom.size());
    if (text.size() % 2 != 0) throw HiveSyntaxError(1, "a UTF-16 file of an odd number of bytes");
    const std::u16string units = platform::Utf16FromLeBytes(text);
    std::string ansi;
    ansi.reserve(units.size());
    std::unordered_map<int, std::u16string> wideLines;
    int number = 1;
    for (std::size_t start = 0; start <= units.size();) {
        std::size_t end = start;
        while (end < units.size() && units[end] != u'\r' && units[end] != u'\n') ++end;
        const std::u16string_view line = std::u16string_view(units).substr(start, end - start);
        std::string converted = platform::Utf16ToAnsiLossy(line);
        if (platform::AnsiToUtf16(converted) != line) wideLines.emplace(number, line);
        ansi += converted;
        if (end == units.size()) break;
        const std::size_t next =
            end + (units[end] == u'\r' && end + 1 < units.size() && units[end + 1] == u'\n' ? 2 : 1);
        for (std::size_t i = end; i < next; ++i) ansi += static_cast<char>(units[i]); // CR or LF
        start = next;
        ++number;
    }
    Hive hive = HiveReader(ansi, true, std::move(wideLines)).Parse();
    if (hive.Keys().empty() && hive.Format() == HiveFormat::Regedit4) hive.SetFormat(HiveFormat::Version5Utf16);
    return hive;
}

// ---------------------------------------------------------------- writing

namespace {

// The text being written, line by line: bytes of the code page, or for a
// UTF-16 file, UTF-16 units, each line converted when it ends. A piece of
// UTF-16 text (a string kept as the file gave it) goes in as it is.
class TextOut {
public:
    explicit TextOut(bool utf16) : utf16_(utf16) {
        if (utf16_) wide_.push_back(u'\uFEFF'); // the byte order mark
    }

    void Put(std::string_view ansi) {
        line_ += ansi;
        column_ += ansi.size();
    }
    void Put(char c) { Put(std::string_view(&c, 1)); }
    void PutWide(std::u16string_view units) {
        Flush();
        wide_ += units;
        column_ += units.size();
    }
    void EndLine() {
        Put(kNewline);
        Flush();
        column_ = 0;
    }
    std::size_t Column() const { return column_; }

    std::string Take() {
        Flush();
        return utf16_ ? platform::Utf16LeBytes(wide_) : std::move(line_);
    }

private:
    void Flush() {
        if (!utf16_ || line_.empty()) return;
        wide_ += platform::AnsiToUtf16(line_);
        line_.clear();
    }

    bool utf16_;
    std::string line_; // all of the text, when it is not UTF-16
    std::u16string wide_;
    std::size_t column_ = 0;
};

std::string Escaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = CharLength(text, i);
        if (n == 1 && (text[i] == '\\' || text[i] == '"')) out += '\\';
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

bool IsControl(unsigned c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A REG_SZ keeps its bytes in the plain form "text" only when an import
// gives back exactly text + NUL: one NUL, at the end; no line break or other
// control byte the line-based format or the import's conversion could
// change; and text the code page converts to Unicode and back unchanged.
bool HasPlainStringForm(std::string_view data) {
    if (data.empty() || data.back() != '\0') return false;
    const std::string_view text = data.substr(0, data.size() - 1);
    bool ascii = true;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsControl(c)) return false;
        if (c >= 0x80) ascii = false;
    }
    return ascii || (platform::IsWellFormedGbk(text) && platform::SurvivesCodePage(text));
}

// The same for the UTF-16 text of a string kept as a Version 5 file gave it.
bool HasPlainWideForm(std::u16string_view units) {
    if (units.empty() || units.back() != u'\0') return false;
    units.remove_suffix(1);
    return std::none_of(units.begin(), units.end(), [](char16_t c) { return IsControl(c); });
}

// Text that a Version 5 file holds as UTF-16 must be text of the code page.
void RequireConvertible(std::string_view ansi, const char* what) {
    if (!platform::SurvivesCodePage(ansi)) {
        throw Error(std::string("The registry file cannot hold ") + what +
                    " of bytes that are no text of the code page (GBK)");
    }
}

void AppendHex(TextOut& out, std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        const char digits[2] = {kDigits[b >> 4], kDigits[b & 0xF]};
        out.Put(std::string_view(digits, 2));
        if (i + 1 == data.size()) break;
        out.Put(',');
        if (out.Column() >= kHexWrapColumn) {
            out.Put('\\');
            out.EndLine();
            out.Put("  ");
        }
    }
}

void AppendValue(TextOut& out, const HiveValue& value, HiveFormat format) {
    const bool version5 = format != HiveFormat::Regedit4;
    if (format == HiveFormat::Version5Utf16) RequireConvertible(value.name, "a value name");
    if (value.name.empty()) {
        out.Put('@');
    } else {
        out.Put('"');
        out.Put(Escaped(value.name));
        out.Put('"');
    }
    out.Put('=');
    // A Version 5 file holds texts as UTF-16: the value's own, or its data's.
    std::string wide = value.wide;
    if (version5 && IsTextType(value.type) && wide.empty()) {
        RequireConvertible(value.data, "a text value");
        wide = platform::Utf16LeBytes(platform::AnsiToUtf16(value.data));
    }
    if (value.type == platform::kRegSz && value.wide.empty() && HasPlainStringForm(value.data)) {
        out.Put('"');
        out.Put(Escaped(std::string_view(value.data).substr(0, value.data.size() - 1)));
        out.Put('"');
    } else if (value.type == platform::kRegSz && format == HiveFormat::Version5Utf16 && !value.wide.empty() &&
               HasPlainWideForm(platform::Utf16FromLeBytes(value.wide)) && value.wide.size() % 2 == 0) {
        std::u16string text = platform::Utf16FromLeBytes(value.wide);
        text.pop_back();
        std::u16string escaped;
        for (char16_t c : text) {
            if (c == u'\\' || c == u'"') escaped += u'\\';
            escaped += c;
        }
        out.Put('"');
        out.PutWide(escaped);
        out.Put('"');
    } else if (value.type == platform::kRegDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
        out.Put(text);
    } else {
        if (value.type == platform::kRegBinary) {
            out.Put("hex:");
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
            out.Put(text);
        }
        AppendHex(out, version5 && IsTextType(value.type) ? std::string_view(wide) : std::string_view(value.data));
    }
    out.EndLine();
}

} // namespace

std::string SerialiseHive(const Hive& hive) {
    const HiveFormat format = hive.Format();
    TextOut out(format == HiveFormat::Version5Utf16);
    out.Put(format == HiveFormat::Regedit4 ? kHeader : kHeader5);
    out.EndLine();
    for (const HiveKey* key : hive.KeysInExportOrder()) {
        if (format == HiveFormat::Version5Utf16) RequireConvertible(key->path, "a key name");
        out.EndLine();
        out.Put('[');
        out.Put(kRoot);
        if (!key->path.empty()) {
            out.Put('\\');
            out.Put(key->path);
        }
        out.Put(']');
        out.EndLine();
        for (const auto& value : key->values) AppendValue(out, value, format);
    }
    out.EndLine();
    return out.Take();
}

} // namespace tolvex::formats
