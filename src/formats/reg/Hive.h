#pragma once
// The per-user hive as a model in memory, and its text form: a registry
// export, which an administrator can import on Windows to get the same keys
// and values. A new hive is written as REGEDIT4 (ANSI bytes, CRLF); one read
// from a "Windows Registry Editor Version 5.00" file, UTF-16LE (what the
// registry editor exports) or ANSI, is written back in that form. Parsing
// and serialising are pure, no file access here; HiveFile.h does the I/O.
//
// Names are byte strings in the ANSI code page (GBK). Every scan of a name or
// a text is GBK-aware: the second byte of a double-byte character may be a
// backslash, a bracket or an ASCII letter, and is never taken for one.
#include "Error.h"
#include "platform/registry/ValueTypes.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvex::formats {

struct HiveValue {
    std::string name; // "" is the key's default value
    std::uint32_t type = platform::kRegNone;
    std::string data; // the bytes the registry holds; a REG_SZ ends with its NUL
    // A text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) read from a Version 5
    // file that the code page cannot hold: its UTF-16LE bytes as the file
    // gave them, written back unchanged; `data` then holds what the system's
    // ANSI functions return ('?' for a character the code page lacks).
    // Empty otherwise, and cleared when the value is set again. Names are
    // never kept so: a file with a name outside the code page is refused.
    std::string wide = {};

    bool operator==(const HiveValue&) const = default;
};

// What the registry itself holds at most: a name of a key path of 255
// characters (a double-byte character counts as one), and a path of 512
// names below HKEY_CURRENT_USER. A file or a path beyond them is refused,
// never built.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;

struct HiveKey {
    // Relative to HKEY_CURRENT_USER, components joined by a backslash; ""
    // is HKEY_CURRENT_USER itself. Not to be changed once in a Hive.
    std::string path;
    std::vector<HiveValue> values; // in the order they were first set

    // Names match case-insensitively.
    const HiveValue* FindValue(std::string_view name) const;
    // Replaces the type and data of an existing value (keeping its spelling)
    // or appends a new one.
    void SetValue(std::string_view name, std::uint32_t type, std::string data);
    void RemoveValue(std::string_view name);

    bool operator==(const HiveKey&) const = default;
};

// The values of one key by name, for whoever sets or removes many of them:
// each change then costs its own name, not a pass over the key's values.
// The changes are those of HiveKey::SetValue and RemoveValue; a removal
// leaves a gap in `values` until Compact. The key is passed to every call,
// since one in a Hive may move while the hive grows; all changes to its
// values between construction and Compact must go through this index.
class HiveValueIndex {
public:
    explicit HiveValueIndex(const HiveKey& key);
    // `wide` as HiveValue::wide.
    void Set(HiveKey& key, std::string_view name, std::uint32_t type, std::string data, std::string wide = {});
    void Remove(HiveKey& key, std::string_view name);
    // Closes the gaps the removals left; the index stays in use.
    void Compact(HiveKey& key);

private:
    std::unordered_map<std::string, std::size_t> byName_; // folded name -> place in values
    std::vector<bool> removed_;                           // per place in values
    std::size_t removals_ = 0;
    std::string folded_; // reused for each lookup
};

// The form of the text a hive was read from, and is written in.
enum class HiveFormat {
    Regedit4,      // "REGEDIT4", ANSI
    Version5Ansi,  // "Windows Registry Editor Version 5.00", ANSI
    Version5Utf16, // the same, UTF-16LE with a byte order mark
};

class Hive {
public:
    HiveFormat Format() const { return format_; }
    void SetFormat(HiveFormat format) { format_ = format; }

    // Keys that were written explicitly, in file order. A key whose only
    // trace is a subkey exists too (see HasKey), as an import creates it.
    const std::vector<HiveKey>& Keys() const { return keys_; }

    // `path` as NormaliseKeyPath gives it; matched case-insensitively.
    HiveKey* FindKey(std::string_view path);
    const HiveKey* FindKey(std::string_view path) const;
    bool HasKey(std::string_view path) const;
    // The key, added at the end when missing. A new key takes the spelling
    // of the ancestors that already exist, as the registry keeps it.
    HiveKey& AddKey(std::string_view path);
    // Removes the key and all its subkeys.
    void DeleteKey(std::string_view path);

    // The same format and keys, spelt alike, each with the same values in
    // the same order. The order of the keys is no part of what a registry holds: it
    // keeps subkeys sorted by name, and so does the text (SerialiseHive).
    bool operator==(const Hive& other) const;

    // The keys in the order the registry editor exports them: each key
    // before its subkeys, siblings sorted by name ignoring case.
    std::vector<const HiveKey*> KeysInExportOrder() const;

private:
    // The reader deletes key after key; it closes the gaps once, at the end,
    // so that a deletion costs what it removes, not a pass over the hive.
    friend class HiveReader;

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // One name of a path. A node is there while a key lies at or below it:
    // the path exists, in the spelling of the first key that named it.
    struct Node {
        std::string name; // as first spelled
        std::size_t parent = kNone;
        std::size_t key = kNone;                               // the key written at this path, in keys_
        std::size_t keysBelow = 0;                             // keys at this path or under it
        std::unordered_map<std::string, std::size_t> children; // folded name -> node
    };

    std::size_t FindNode(std::string_view path) const;
    std::size_t NewNode(std::size_t parent, std::string_view name, std::string folded);
    void FreeNode(std::size_t node);
    // Takes the key and its subkeys out of the tree, leaving gaps in keys_.
    // False when there was no such path.
    bool Unlink(std::string_view path);
    void CloseGaps();

    HiveFormat format_ = HiveFormat::Regedit4;
    std::vector<HiveKey> keys_;
    std::vector<std::size_t> nodeOf_;                // per key in keys_: its node, kNone for a gap
    std::vector<Node> nodes_ = std::vector<Node>(1); // nodes_[0] is HKEY_CURRENT_USER
    std::vector<std::size_t> freeNodes_;
};

class HiveSyntaxError : public Error {
public:
    HiveSyntaxError(int line, const std::string& reason);
    int line() const { return line_; }

private:
    int line_;
};

// Reads a REGEDIT4 or Version 5 text as the registry editor imports it. In
// a Version 5 text, hex(1), hex(2) and hex(7) data are UTF-16LE, held in
// the hive in the code page. A deletion line
// removes what earlier lines of the text created: reading the text means
// importing it into an empty registry. Lines end at CR LF, LF or a CR
// alone; blanks may precede the header; lines starting with ';' or '#' are
// comments, and a ';' comment may follow a value; backslashes ending a key
// path are dropped; hex data continued with a backslash goes on over blank
// and ';' lines, and ends with the file; hex(2) and hex(7) data get the
// final NUL the import adds. Comments and the layout are not kept. Zero
// bytes are an empty hive. A text the registry editor would import only in
// part (it skips a line it cannot read: a '#' after a value, a "\0" in a
// quoted text, a continued line without bytes, ...) raises HiveSyntaxError
// on that line, as does anything else it does not understand and a key
// path past the registry's limits. Its time and memory grow with the
// text's length, whatever the text's shape.
Hive ParseHive(std::string_view text);

// The text of the hive in its format: every key, in export order, and every
// value in the plain string form where that form keeps its bytes, in hex
// form otherwise. Raises Error for a value or name a Version 5 text cannot
// hold (bytes that are no text of the code page, in a text or a name).
std::string SerialiseHive(const Hive& hive);

// A path given to the registry (relative to HKEY_CURRENT_USER, with an
// optional leading backslash) in the form the model keeps, or nothing when
// the file cannot hold it: an empty component, a NUL or a line break, bytes
// that are not well-formed GBK, or a path past the registry's limits.
std::optional<std::string> NormaliseKeyPath(std::string_view path);

// Whether a value name can be written to the file and read back the same.
bool IsWritableName(std::string_view name);

} // namespace tolvex::formats
