#include "platform/files/posix/FileReplace.h"

#include "platform/errors/posix/ThrowErrno.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvex::platform::posix {

namespace {

void WriteAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("write " + path);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads to the end and closes. Straight into a buffer of the file's size: a
// large file is then neither copied nor reallocated as it comes in.
std::string ReadAll(const ScopedFd fd, const std::string& path) {
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode)) expected = static_cast<std::size_t>(info.st_size);
    std::string contents(expected + 1, '\0'); // one more, to see the end at once
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) contents.resize(contents.size() + 65536);
        const ssize_t n = ::read(fd.Get(), contents.data() + filled, contents.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("read " + path);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    contents.resize(filled);
    return contents;
}

// Temporary files are hidden and marked as ours, so that the leftovers of a
// saver killed mid-save can be told apart from anything else in the folder.
std::string TemporaryPrefix(const std::string& name) { return "." + name + ".tolvex-"; }

// Beside the temporaries, but never taken for one (they end in six characters).
std::string LockName(const std::string& name) { return TemporaryPrefix(name) + "lock"; }

// Removes what killed savers of the same file left behind. Only called under
// the lock, so no live saver's temporary file can be among them.
void RemoveStaleTemporaries(const StoreLocation& location) {
    const std::string prefix = TemporaryPrefix(location.Name());
    ScopedFd listing(::openat(location.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.Get() < 0) return;
    DIR* dir = ::fdopendir(listing.Get());
    if (!dir) return;
    listing.Release(); // closedir closes it now
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) {
            ::unlinkat(location.Folder(), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// A name no other file has, of the form RemoveStaleTemporaries knows.
ScopedFd CreateTemporary(const StoreLocation& location, std::string& name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(static_cast<unsigned>(std::random_device{}()) ^
                                         static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryPrefix(location.Name());
        for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
        ScopedFd fd(
            ::openat(location.Folder(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Get() >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return ScopedFd();
}

// Those who may write the folder may open its lock; no one else. The group
// is the folder's where its group may write it.
ScopedFd OpenLockFile(const StoreLocation& location, const std::string& name) {
    struct stat folder {};
    if (::fstat(location.Folder(), &folder) != 0) ThrowErrno("stat the folder of " + location.Path());
    const mode_t mode = 0600 | ((folder.st_mode & S_IWGRP) ? 0060 : 0) | ((folder.st_mode & S_IWOTH) ? 0006 : 0);
    ScopedFd fd(
        ::openat(location.Folder(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (fd.Get() < 0) ThrowErrno("lock " + location.Path());
    struct stat lock {};
    if (::fstat(fd.Get(), &lock) != 0 || !S_ISREG(lock.st_mode)) {
        throw std::system_error(EINVAL, std::generic_category(),
                                "lock " + location.Path() + ": the lock is not a file");
    }
    if (lock.st_uid == ::geteuid()) {
        if ((folder.st_mode & S_IWGRP) && lock.st_gid != folder.st_gid) [[maybe_unused]]
            const int ignored = ::fchown(fd.Get(), static_cast<uid_t>(-1), folder.st_gid);
        if ((lock.st_mode & 07777) != mode) ::fchmod(fd.Get(), mode);
    }
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Polls rather than blocks, so that the wait has an end. A lock file that a
// finished saver removed while we waited for it locks nothing any more: then
// the one at the name now is taken.
ScopedFd TakeLock(const StoreLocation& location, std::chrono::steady_clock::time_point deadline) {
    const std::string name = LockName(location.Name());
    thread_local std::minstd_rand random(static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pause(500, 3000);
    for (;;) {
        ScopedFd fd = OpenLockFile(location, name);
        for (;;) {
            if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) ThrowErrno("lock " + location.Path());
            if (std::chrono::steady_clock::now() >= deadline) {
                throw std::system_error(EWOULDBLOCK, std::generic_category(),
                                        "lock " + location.Path() +
                                            ": another program has been saving it for more than " +
                                            std::to_string(kLockWait.count()) + " seconds");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        }
        struct stat held {
        }, named{};
        if (::fstat(fd.Get(), &held) == 0 &&
            ::fstatat(location.Folder(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
            return fd;
        }
    }
}

} // namespace

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

LockedFile::LockedFile(const std::string& path) : LockedFile(path, std::chrono::steady_clock::now() + kLockWait) {}

LockedFile::LockedFile(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        StoreLocation found = FindStoreFile(path);
        ScopedFd lock = TakeLock(found, deadline);
        // A link may have been changed while we waited: the file must still
        // be where it was found, else the lock is of another file.
        bool same = false;
        try {
            same = FindStoreFile(path).SamePlace(found);
        } catch (...) {
            ::unlinkat(found.Folder(), LockName(found.Name()).c_str(), 0);
            throw;
        }
        if (same) {
            location_ = std::move(found);
            lock_ = std::move(lock);
            return;
        }
        ::unlinkat(found.Folder(), LockName(found.Name()).c_str(), 0);
    }
}

LockedFile::~LockedFile() {
    // Removed before it is released: whoever waits for it then sees that it
    // no longer locks anything, and takes the next one.
    ::unlinkat(location_.Folder(), LockName(location_.Name()).c_str(), 0);
    lock_.Reset();
}

std::optional<std::string> LockedFile::Read() const {
    ScopedFd fd(::openat(location_.Folder(), location_.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowErrno("open " + location_.Path());
    }
    return ReadAll(std::move(fd), location_.Path());
}

std::optional<std::string> ReadFile(const std::string& path) {
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowErrno("open " + path);
    }
    return ReadAll(std::move(fd), path);
}

void LockedFile::Replace(std::string_view contents, mode_t mode, ModeRule rule) {
    const int folder = location_.Folder();
    const std::string& name = location_.Name();
    const std::string& target = location_.Path();
    struct stat old {};
    const bool exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) ThrowErrno("stat " + target);
    // Whatever came to stand at the name since it was found (a link, a
    // folder) is no file of ours to replace.
    if (exists && !S_ISREG(old.st_mode)) throw RefusedLocation(target + ": not a regular file; nothing was written");
    // Renaming needs only the folder's permission; the file's own mode must
    // still decide whether it may change.
    if (exists && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) ThrowErrno("write " + target);

    RemoveStaleTemporaries(location_);
    std::string temporary;
    ScopedFd fd = CreateTemporary(location_, temporary);
    if (fd.Get() < 0) ThrowErrno("create a temporary file beside " + target);
    const std::string shown = FolderOf(target) + "/" + temporary;
    try {
        if (exists) {
            // Where the owner cannot be kept (another user's file in a folder
            // we may write), refuse rather than take the file over.
            if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) ThrowErrno("chown " + shown);
            const mode_t kept = rule == ModeRule::Always ? mode : old.st_mode & 07777;
            if (::fchmod(fd.Get(), kept) != 0) ThrowErrno("chmod " + shown);
        } else if (::fchmod(fd.Get(), mode) != 0) {
            ThrowErrno("chmod " + shown);
        }
        WriteAll(fd.Get(), contents, shown);
        if (::fsync(fd.Get()) != 0) ThrowErrno("fsync " + shown);
        if (fd.Close() != 0) ThrowErrno("close " + shown);
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) ThrowErrno("rename " + shown);
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    // The rename is durable only once the folder is flushed; the new file is
    // complete either way, so a failure here is not worth an error.
    ::fsync(folder);
}

} // namespace tolvex::platform::posix
