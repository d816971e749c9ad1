#pragma once
// The profile-file engine: finds entries in, and applies writes to, the bytes
// of an INI file with the rules of the Windows profile functions. It does no
// I/O, so it can be tested and fuzzed on its own; ProfileFile.cpp adds the
// file handling around it.
//
// Rules, in short:
// - lines end at CRLF, LF or a lone CR; space, tab and vertical tab around a
//   line are ignored;
// - "[name]" opens a section (the name ends at the first "]", or at the end
//   of the line when there is none); ";" starts a comment line; a line with
//   "=" is an entry, its key before the first "=";
// - names match without regard to ASCII case (GBK double-byte characters
//   compare as they are); spaces around the names passed in are ignored;
// - only the first section of a name counts, and in it the first entry of a
//   key;
// - a file that starts with FF FE is UTF-16LE and stays so; any other file is
//   bytes in the ANSI code page (GBK).
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvex::formats {

// A read gives at most this many bytes, as from a 2048-byte buffer.
inline constexpr std::size_t kMaxValueBytes = 2047;

// One WriteString call: sets `key` in `section` to `value`.
struct IniWrite {
    std::string section;
    std::string key;
    std::string value;
};

// Raises Error naming the entry when the section, the key or the value holds
// CR, LF or NUL, any of which would put lines of its own into the file.
// `target` names the file in the message.
void CheckIniWrite(const IniWrite& write, std::string_view target);

// The file's bytes after `writes`, applied in order as one WritePrivate-
// ProfileString call each: an existing entry gets its new value in place, a
// new key goes after the last entry of its section, a new section goes at the
// end of the file; every other byte stays as it was. Raises Error (see
// CheckIniWrite) before changing anything when a write holds a line break.
std::string ApplyIniWrites(std::string_view file, std::span<const IniWrite> writes);

// Looks entries up in one file, parsing it once.
class IniReader {
public:
    explicit IniReader(std::string file);
    ~IniReader();
    IniReader(IniReader&&) noexcept;
    IniReader& operator=(IniReader&&) noexcept;

    // The entry's value as GetPrivateProfileStringA gives it into a buffer of
    // kMaxValueBytes + 1 bytes: trimmed, one pair of matching outer quotes
    // removed, in the ANSI code page, cut to kMaxValueBytes bytes (never
    // inside a double-byte character) and at the first NUL. Nothing when the
    // section or key is absent.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One lookup in the bytes of a file; IniReader for several.
std::optional<std::string> ReadIniEntry(std::string_view file, std::string_view section, std::string_view key);

} // namespace tolvex::formats
