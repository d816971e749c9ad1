#pragma once
// Crash-safe, concurrent read-modify-write of one small file, shared by the
// POSIX profile-file and registry layers.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tolvex::platform::posix {

// Where the file really lies: symbolic links to it and to its folders
// followed, so that every way of naming one file gives one place. A missing
// file lies in its folder's real place; a path that cannot be resolved (a
// link to nowhere) is given back as it is.
std::string RealLocation(const std::string& path);

// An exclusive lock over the folder that holds a file, kept for one whole
// read-modify-write, so that two savers never lose each other's entries.
// The folder is locked rather than the file because the file is replaced
// by rename, which would leave a lock on the old file behind. It is the
// folder where the file really lies (RealLocation): two savers that reach
// one file through different links take the same lock.
class FolderLock {
public:
    // Waits for the lock. Raises std::system_error when the folder cannot be
    // opened.
    explicit FolderLock(const std::string& filePath);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// The file's bytes, or nothing when it does not exist. Raises
// std::system_error for any other failure.
std::optional<std::string> ReadFile(const std::string& path);

// Replaces the file with `contents`: a temporary file in the same folder,
// written and flushed, renamed over the old one, the folder flushed. An
// existing file keeps its mode and owner (a write it cannot keep them for,
// or that the file's mode forbids, is refused); a new one gets
// `mode`, whatever the umask. A symbolic link is followed. On failure
// the old file is untouched and the temporary file removed; raises
// std::system_error. Call it under the FolderLock: it also removes the
// temporary files that savers killed mid-save left beside the file.
//
// With ModeRule::Always the file gets `mode` also when it existed with
// another one (a private file that someone widened becomes private again).
enum class ModeRule { KeepExisting, Always };
void ReplaceFile(const std::string& path, std::string_view contents, mode_t mode,
                 ModeRule rule = ModeRule::KeepExisting);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

} // namespace tolvex::platform::posix
