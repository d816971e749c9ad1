#pragma once
// Accessor for one profile (INI) file: the operating system's profile
// functions on Windows, our own engine with the same semantics elsewhere.
#include <memory>
#include <string>
#include <string_view>

namespace tolvex::platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path);
    ~ProfileFile(); // releases; see Flush for what happens to unflushed writes
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    const std::string& Path() const;

    // The entry's value, trimmed, one pair of matching outer quotes removed,
    // at most 2047 bytes; `fallback` without its trailing spaces when the
    // file, section or key is absent.
    // Never fails.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;

    // Sets one entry (an empty value is written as "key=", never a deletion).
    // Raises Error("Unable to write to <path>") when the system refuses
    // (on Windows, where the write happens here, PermissionDenied when it is
    // for want of permission; the cause names the file and the system's
    // reason), and a clear Error naming the entry when a name or value holds
    // CR, LF or NUL.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Makes the writes so far durable. On POSIX the writes of one accessor
    // are held until Flush and then land together or not at all (temporary
    // file, fsync, rename, under a lock); an accessor released without Flush
    // writes nothing, and a refusal for want of permission raises
    // PermissionDenied (same text). On Windows each write goes to the OS at
    // once and Flush writes its cache out.
    void Flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvex::platform
