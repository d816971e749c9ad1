#pragma once
// The per-user hive as a model in memory, and its text form: a REGEDIT4
// registry export (ANSI bytes, CRLF), which an administrator can import on
// Windows to get the same keys and values. Parsing and serialising are pure,
// no file access here; HiveFile.h does the I/O.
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

namespace tolvex::platform::posix {

struct HiveValue {
    std::string name; // "" is the key's default value
    std::uint32_t type = kRegNone;
    std::string data; // the bytes the registry holds; a REG_SZ ends with its NUL

    bool operator==(const HiveValue&) const = default;
};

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

class Hive {
public:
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

    bool operator==(const Hive& other) const { return keys_ == other.keys_; }

private:
    void Remember(std::size_t position);
    void Reindex();

    std::vector<HiveKey> keys_;
    std::unordered_map<std::string, std::size_t> index_; // folded path -> position
    // Folded path of every key and of each of its ancestors -> the spelling
    // the first such key gives it.
    std::unordered_map<std::string, std::string> spellings_;
};

class HiveSyntaxError : public Error {
public:
    HiveSyntaxError(int line, const std::string& reason);
    int line() const { return line_; }

private:
    int line_;
};

// Reads a REGEDIT4 text. A deletion line removes what earlier lines of the
// text created: reading the text means importing it into an empty registry.
// Comments and the layout of the text are not kept. Zero bytes are an empty
// hive. Raises HiveSyntaxError for anything else it does not understand.
Hive ParseHive(std::string_view text);

// The REGEDIT4 text of the hive: every key, and every value in the plain
// string form where that form keeps its bytes, in hex form otherwise.
std::string SerialiseHive(const Hive& hive);

// A path given to the registry (relative to HKEY_CURRENT_USER, with an
// optional leading backslash) in the form the model keeps, or nothing when
// the file cannot hold it: an empty component, a NUL or a line break, or
// bytes that are not well-formed GBK.
std::optional<std::string> NormaliseKeyPath(std::string_view path);

// Whether a value name can be written to the file and read back the same.
bool IsWritableName(std::string_view name);

// Case-insensitive comparison of names, as the registry does it (for ASCII
// letters; the second byte of a double-byte character is left alone).
bool SameName(std::string_view a, std::string_view b);

} // namespace tolvex::platform::posix
