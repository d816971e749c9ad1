#pragma once
// Crash-safe, concurrent read-modify-write of one small file, shared by the
// POSIX profile-file and registry layers. Every step after the file is found
// goes through a handle on its folder, never through its name again, so a
// link or folder swapped in meanwhile cannot send the write elsewhere.
#include "platform/files/posix/StoreLocation.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tolvex::platform::posix {

// How long a save waits for another one to finish before it gives up.
inline constexpr std::chrono::seconds kLockWait{5};

// One file held for a whole read-modify-write, so that two savers never lose
// each other's entries. The lock is on a hidden file beside the file where
// it really lies, made with the modes of those who may write that folder and
// removed at the end: someone who may only read the folder cannot open it,
// so cannot stall a save (the folder itself, which anyone who can read it
// may lock, is not used). Two savers reaching one file through different
// links take the same lock.
enum class ModeRule { KeepExisting, Always };

class LockedFile {
public:
    // Finds the file (FindStoreFile) and waits at most kLockWait for its
    // lock. Raises RefusedLocation, or std::system_error (for the lock
    // not had in time: resource_unavailable_try_again, naming the file).
    explicit LockedFile(const std::string& path);
    // The same, waiting until `deadline` (once, when it has passed), for a
    // save of several steps that share one wait.
    LockedFile(const std::string& path, std::chrono::steady_clock::time_point deadline);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // The file's bytes, or nothing when it does not exist.
    std::optional<std::string> Read() const;

    // Replaces the file with `contents`: a temporary file in the same folder,
    // written and flushed, renamed over the old one, the folder flushed. An
    // existing file keeps its mode and owner (a write it cannot keep them
    // for, or that the file's mode forbids, is refused); a new one gets
    // `mode`, whatever the umask, and the group of this process. On failure
    // the old file is untouched and the temporary file removed; raises
    // std::system_error. It also removes the temporary files that savers
    // killed mid-save left beside the file.
    //
    // With ModeRule::Always the file gets `mode` also when it existed with
    // another one (a private file that someone widened becomes private again).
    void Replace(std::string_view contents, mode_t mode, ModeRule rule = ModeRule::KeepExisting);

    const StoreLocation& Location() const { return location_; }

private:
    StoreLocation location_;
    ScopedFd lock_;
};

// The file's bytes, following links, or nothing when it does not exist.
// Raises std::system_error for any other failure.
std::optional<std::string> ReadFile(const std::string& path);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

} // namespace tolvex::platform::posix
