#include "platform/registry/posix/Hive.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"

#include <algorithm>
#include <cstdio>

namespace tolvex::platform::posix {

namespace {
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::string_view kNewline = "\r\n";
// Hex data wraps once a line reaches this column, continuation lines
// indented by two spaces, as the registry editor lays out its exports.
constexpr std::size_t kHexWrapColumn = 77;

// The second byte of a GBK character can equal '\\' or ']': 0x81 0x5C is one character, not a
// character and a backslash. The loops here step by whole characters and test for syntax only
// where the length is 1, so such a byte is not taken for a separator, an escape or a bracket.
std::size_t CharLength(std::string_view text, std::size_t i) { return GbkCharLength(text, i); }

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t n = CharLength(folded, i);
        if (n == 1 && folded[i] >= 'a' && folded[i] <= 'z') folded[i] = static_cast<char>(folded[i] - 'a' + 'A');
        i += n;
    }
    return folded;
}

// Splits at the backslashes that are characters of their own.
std::vector<std::string_view> SplitPath(std::string_view path) {
    // The parts are views into `path` and live no longer than it does. Empty parts are kept: "a\"
    // gives "a" and "", and an empty path gives one empty part, which is why callers handle the
    // root before they split.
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

// True when `folded` names a subkey of `ancestorFolded` (both folded): the
// byte after the ancestor is a backslash of its own, not a second byte.
bool IsBelow(std::string_view folded, std::string_view ancestorFolded) {
    if (ancestorFolded.empty()) return !folded.empty();
    if (folded.size() <= ancestorFolded.size() || !folded.starts_with(ancestorFolded) ||
        folded[ancestorFolded.size()] != '\\') {
        return false;
    }
    std::size_t i = 0;
    while (i < ancestorFolded.size()) i += CharLength(folded, i);
    return i == ancestorFolded.size();
}

bool IsWellFormedGbk(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = CharLength(text, i);
        if (n == 1 && (IsGbkLeadByte(c) || c == 0xFF)) return false;
        i += n;
    }
    return true;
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

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
    // Eight digits fill 32 bits exactly, so the shifts below cannot push a digit out.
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
        if (SameName(value.name, name)) return &value;
    }
    return nullptr;
}

void HiveKey::SetValue(std::string_view name, std::uint32_t type, std::string data) {
    // A name already present keeps its place and its first spelling; only type and data change. A
    // value repeated in a hive file thus ends with the data read last.
    for (auto& value : values) {
        if (SameName(value.name, name)) {
            value.type = type;
            value.data = std::move(data);
            return;
        }
    }
    values.push_back({std::string(name), type, std::move(data)});
}

void HiveKey::RemoveValue(std::string_view name) {
    std::erase_if(values, [&](const HiveValue& value) { return SameName(value.name, name); });
}

HiveKey* Hive::FindKey(std::string_view path) {
    const auto found = index_.find(Fold(path));
    return found == index_.end() ? nullptr : &keys_[found->second];
}

const HiveKey* Hive::FindKey(std::string_view path) const {
    const auto found = index_.find(Fold(path));
    return found == index_.end() ? nullptr : &keys_[found->second];
}

bool Hive::HasKey(std::string_view path) const { return path.empty() || spellings_.contains(Fold(path)); }

HiveKey& Hive::AddKey(std::string_view path) {
    if (HiveKey* existing = FindKey(path)) return *existing;
    std::string spelled;
    for (std::string_view part : SplitPath(path)) {
        std::string candidate = spelled.empty() ? std::string(part) : spelled + '\\' + std::string(part);
        const auto known = spellings_.find(Fold(candidate));
        spelled = known == spellings_.end() ? std::move(candidate) : known->second;
    }
    keys_.push_back({std::move(spelled), {}});
    Remember(keys_.size() - 1);
    return keys_.back();
}

void Hive::DeleteKey(std::string_view path) {
    const std::string folded = Fold(path);
    const auto removed = std::erase_if(keys_, [&](const HiveKey& key) {
        const std::string keyFolded = Fold(key.path);
        return keyFolded == folded || IsBelow(keyFolded, folded);
    });
    if (removed > 0) Reindex();
}

void Hive::Remember(std::size_t position) {
    const std::string& path = keys_[position].path;
    const std::string folded = Fold(path);
    index_.emplace(folded, position);
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = CharLength(path, i);
        if (n == 1 && path[i] == '\\') spellings_.emplace(folded.substr(0, i), path.substr(0, i));
        i += n;
    }
    spellings_.emplace(folded, path);
}

void Hive::Reindex() {
    index_.clear();
    spellings_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) Remember(i);
}

// Drops one leading backslash; what is then empty means the root. An empty name inside the path,
// as in "a\\b" with two backslashes or after a trailing one, gives nullopt, as does a name that
// could not be written to the file.
std::optional<std::string> NormaliseKeyPath(std::string_view path) {
    if (path.starts_with('\\')) path.remove_prefix(1);
    if (path.empty()) return std::string();
    for (std::string_view part : SplitPath(path)) {
        if (part.empty() || !IsWritableName(part)) return std::nullopt;
    }
    return std::string(path);
}

bool IsWritableName(std::string_view name) {
    return !HoldsLineBreakOrNul(name) && IsWellFormedGbk(name);
}

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

// ---------------------------------------------------------------- reading

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Hive Parse() {
        Hive hive;
        if (text_.empty()) return hive;
        std::string_view line;
        if (!NextLine(line) || TrimRight(line) != kHeader) Fail("the file does not start with " + std::string(kHeader));
        // Where value lines go: a key, none yet, or a key being deleted.
        enum class Target { None, Key, Deleted } target = Target::None;
        std::string keyPath;
        while (NextLine(line)) {
            line = TrimLeft(line);
            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') {
                const bool deletion = line.size() > 1 && line[1] == '-';
                keyPath = ParseKeyLine(line.substr(deletion ? 2 : 1), deletion);
                if (deletion) {
                    hive.DeleteKey(keyPath);
                    target = Target::Deleted;
                } else {
                    hive.AddKey(keyPath);
                    target = Target::Key;
                }
                continue;
            }
            if (line.front() != '"' && line.front() != '@') Fail("a line that is neither a key, a value nor a comment");
            if (target == Target::None) Fail("a value before the first key");
            if (target == Target::Deleted) Fail("a value under a key deletion");
            ParseValueLine(line, *hive.FindKey(keyPath));
        }
        return hive;
    }

private:
    [[noreturn]] void Fail(const std::string& reason) const { throw HiveSyntaxError(lineNumber_, reason); }

    // Lines may end in LF or CR LF, and a last line without an ending still counts. Continuation
    // lines of hex data come through here too, so the number in an error is that of the physical
    // line.
    bool NextLine(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        const std::size_t end = text_.find('\n', position_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(position_, stop - position_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++lineNumber_;
        return true;
    }

    // `rest` follows "[" or "[-": a path under the root, then the last "]".
    std::string ParseKeyLine(std::string_view rest, bool deletion) {
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 0; i < rest.size();) {
            const std::size_t n = CharLength(rest, i);
            // Keeps the last ']' instead of stopping at the first, since a key name may hold one:
            // "HKEY_CURRENT_USER\a]b]" names the key "a]b". SerialiseHive depends on this, as it
            // writes key paths without escapes.
            if (n == 1 && rest[i] == ']') close = i;
            i += n;
        }
        if (close == std::string_view::npos) Fail("a key line without its closing ']'");
        if (!TrimLeft(rest.substr(close + 1)).empty()) Fail("text after the key's closing ']'");
        const std::string_view full = rest.substr(0, close);
        // The byte after the root must be a backslash, or "HKEY_CURRENT_USERS" would pass as a
        // path under it.
        if (!StartsWithNoCase(full, kRoot) || (full.size() > kRoot.size() && full[kRoot.size()] != '\\')) {
            Fail("a key that is not under " + std::string(kRoot));
        }
        std::string_view path = full.substr(kRoot.size());
        if (path.empty()) {
            if (deletion) Fail(std::string(kRoot) + " itself cannot be deleted");
            return {};
        }
        path.remove_prefix(1);
        for (std::string_view part : SplitPath(path)) {
            if (part.empty()) Fail("a key path with an empty name in it");
            if (part.find('\0') != std::string_view::npos) Fail("a key name with a NUL byte");
        }
        return std::string(path);
    }

    // A quoted text from `line` at `i` (just after its opening quote) up to
    // its closing quote; `i` ends after that quote. Only \\ and \" are
    // escapes; a backslash before anything else is kept as it is.
    std::string ParseQuoted(std::string_view line, std::size_t& i, const char* what) {
        std::string text;
        while (i < line.size()) {
            const std::size_t n = CharLength(line, i);
            if (n == 1 && line[i] == '"') {
                ++i;
                return text;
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

    void ParseValueLine(std::string_view line, HiveKey& key) {
        std::size_t i = 1;
        // '@' stands for the value with the empty name. Either way `i` ends just past the name,
        // since '@' takes one byte and ParseQuoted moves `i` on.
        const std::string name = line.front() == '@' ? std::string() : ParseQuoted(line, i, "value name");
        std::string_view rest = TrimLeft(line.substr(i));
        if (rest.empty() || rest.front() != '=') Fail("a value name without '='");
        rest = TrimLeft(rest.substr(1));

        if (!rest.empty() && rest.front() == '"') {
            std::size_t j = 1;
            std::string text = ParseQuoted(rest, j, "string");
            if (!TrimLeft(rest.substr(j)).empty()) Fail("text after a string's closing quote");
            // The closing NUL is part of a string's stored data though not of its text in the
            // file; HasPlainStringForm looks for it when writing.
            text += '\0';
            key.SetValue(name, kRegSz, std::move(text));
        } else if (TrimRight(rest) == "-") {
            // Removes a value set earlier under the same key; with no such value this does
            // nothing.
            key.RemoveValue(name);
        } else if (StartsWithNoCase(rest, "dword:")) {
            const auto number = ParseHexNumber(TrimRight(rest.substr(6)));
            if (!number) Fail("a dword that is not 1 to 8 hex digits");
            std::string data(4, '\0');
            // The lowest byte is stored first: dword:00000102 becomes 02 01 00 00. AppendValue
            // reverses this.
            for (int b = 0; b < 4; ++b) data[b] = static_cast<char>(*number >> (8 * b) & 0xFF);
            key.SetValue(name, kRegDword, std::move(data));
        } else if (StartsWithNoCase(rest, "hex:")) {
            key.SetValue(name, kRegBinary, ParseHexBytes(rest.substr(4)));
        } else if (StartsWithNoCase(rest, "hex(")) {
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
                Fail("a hex(type): prefix without its ')' or ':'");
            }
            // The type between the parentheses is itself hexadecimal, so "hex(b):" gives 11,
            // kRegQword. The digits start at offset 4, just after "hex(".
            const auto type = ParseHexNumber(rest.substr(4, close - 4));
            if (!type) Fail("a value type that is not 1 to 8 hex digits");
            key.SetValue(name, *type, ParseHexBytes(rest.substr(close + 2)));
        } else {
            Fail("value data of a form this reader does not know");
        }
    }

    // Comma-separated bytes of one or two hex digits. A backslash ending a
    // line (after a comma, or straight after the prefix) continues the list
    // on the next line.
    std::string ParseHexBytes(std::string_view rest) {
        // `afterByte` records that a comma is due next. The list ends where a line runs out
        // without a backslash, so "hex:" alone gives no bytes and a comma at the very end is
        // accepted. Following a continuation moves the reader's own position, so Parse resumes
        // after the whole list.
        std::string data;
        bool afterByte = false;
        for (;;) {
            rest = TrimLeft(rest);
            if (rest.empty()) return data;
            if (rest.front() == '\\' && TrimLeft(rest.substr(1)).empty()) {
                if (afterByte) Fail("a line continuation without a comma before it");
                if (!NextLine(rest)) Fail("a line continuation at the end of the file");
                continue;
            }
            if (afterByte) {
                if (rest.front() != ',') Fail("hex bytes not separated by commas");
                rest.remove_prefix(1);
                afterByte = false;
                continue;
            }
            std::size_t digits = 0;
            while (digits < rest.size() && digits < 3 && HexDigit(rest[digits]) >= 0) ++digits;
            // The scan counts up to three digits so that a third one is noticed: "123" is refused
            // instead of being read as 12 followed by a stray 3.
            if (digits == 0 || digits > 2) Fail("a hex byte that is not one or two hex digits");
            data += static_cast<char>(*ParseHexNumber(rest.substr(0, digits)));
            rest.remove_prefix(digits);
            afterByte = true;
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
    int lineNumber_ = 0;
};

} // namespace

HiveSyntaxError::HiveSyntaxError(int line, const std::string& reason)
    : Error("line " + std::to_string(line) + ": " + reason), line_(line) {}

Hive ParseHive(std::string_view text) { return Parser(text).Parse(); }

// ---------------------------------------------------------------- writing

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = CharLength(text, i);
        // Escapes just the two characters that ParseQuoted unescapes, so a\b is written as a\\b
        // and reads back unchanged.
        if (n == 1 && (text[i] == '\\' || text[i] == '"')) out += '\\';
        out.append(text.substr(i, n));
        i += n;
    }
}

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
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        if (c >= 0x80) ascii = false;
    }
    if (ascii) return true;
    if (!IsWellFormedGbk(text)) return false;
    try {
        return Utf16ToAnsi(AnsiToUtf16(text)) == text;
    } catch (const Error&) {
        return false;
    }
}

void AppendHex(std::string& out, std::size_t lineStart, std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::size_t column = out.size() - lineStart;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
        // Leaving before the comma keeps the last byte from being followed by a continuation that
        // leads nowhere.
        if (i + 1 == data.size()) break;
        out += ',';
        column += 3;
        // The column counts what is already on the line, name and prefix included. A continuation
        // line starts at 2 and gains 3 per byte, so it wraps after 25 bytes, at 2 + 75 = 77. The
        // backslash follows a comma, as ParseHexBytes demands.
        if (column >= kHexWrapColumn) {
            out += "\\";
            out += kNewline;
            out += "  ";
            column = 2;
        }
    }
}

void AppendValue(std::string& out, const HiveValue& value) {
    const std::size_t lineStart = out.size();
    if (value.name.empty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, value.name);
        out += '"';
    }
    out += '=';
    // A string that the quoted form could not give back byte for byte falls through to the hex
    // form and is written as hex(1):.
    if (value.type == kRegSz && HasPlainStringForm(value.data)) {
        out += '"';
        AppendEscaped(out, std::string_view(value.data).substr(0, value.data.size() - 1));
        out += '"';
    } else if (value.type == kRegDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
        out += text;
    } else {
        if (value.type == kRegBinary) {
            out += "hex:";
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
            out += text;
        }
        AppendHex(out, lineStart, value.data);
    }
    out += kNewline;
}

} // namespace

std::string SerialiseHive(const Hive& hive) {
    std::string out(kHeader);
    out += kNewline;
    // Keys are written in list order. Paths that have no key of their own get no section; reading
    // the keys below them brings them back. The list must be free of gaps here, or keys already
    // unlinked would be written again.
    for (const auto& key : hive.Keys()) {
        out += kNewline;
        out += '[';
        out += kRoot;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += ']';
        out += kNewline;
        for (const auto& value : key.values) AppendValue(out, value);
    }
    out += kNewline;
    return out;
}

} // namespace tolvex::platform::posix
