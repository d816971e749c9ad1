#pragma once
// Accessor for the current user's registry (root HKEY_CURRENT_USER): the
// real registry on Windows, a REGEDIT4 hive file of our own elsewhere.
// Errors carry the texts the operator sees; where the system refused, their
// cause names the key or file and the system's reason. A refusal for want
// of rights is no PermissionDenied here: the registry is the user's own.
// On POSIX the hive file is locked for each step; all the steps of one
// accessor wait for that lock at most kLockWait together, so a save that
// meets a held lock gives up once, after that long.
#include <memory>
#include <string>
#include <string_view>

namespace tolvex::platform {

class RegistryKey {
public:
    RegistryKey();
    ~RegistryKey(); // closes the current key; on POSIX unclosed writes are dropped
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens `path` (relative to the root; a leading backslash is allowed)
    // with full access, creating it when `canCreate`. On success it becomes
    // the current key. Returns false on any failure, except on POSIX a hive
    // file that is there but cannot be parsed: that raises Error naming the
    // file and the line, and the file is left as it is.
    bool OpenKey(std::string_view path, bool canCreate);

    // Creates `path` when missing and closes it again at once; it does not
    // become the current key. Raises Error("Failed to create key <path>").
    void CreateKey(std::string_view path);

    // Size and type first, then the data. A missing value, or one with no
    // data, gives "". REG_SZ and REG_EXPAND_SZ give their text up to the
    // first NUL, unexpanded. Raises Error("Invalid data type for '<name>'")
    // for another type holding data, Error("Failed to get data for '<name>'")
    // when the data cannot be fetched, and the latter with no current key.
    std::string ReadString(std::string_view name);

    // Writes a REG_SZ value with its terminating NUL. Raises
    // Error("Failed to set data for '<name>'").
    void WriteString(std::string_view name, std::string_view text);

    // Closes the current key. On POSIX this is where the writes since
    // OpenKey land, all together or not at all; when they cannot, it raises
    // Error("Failed to set data for '<first value written>'").
    void CloseKey();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvex::platform
