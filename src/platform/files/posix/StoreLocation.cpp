#include "platform/files/posix/StoreLocation.h"

#include "platform/errors/posix/ThrowErrno.h"
#include "platform/files/posix/FileReplace.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolvex::platform::posix {

namespace {

// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string Join(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin && path.compare(begin, end - begin, ".") != 0) parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Root trusts only root; anyone else trusts root and themselves: what they
// own, they could have written anyway.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// No one but its owner (and root) can change it. A folder others may write
// is still safe with its sticky bit: they cannot replace its entries.
bool Trusted(const struct stat& info) {
    if (!TrustedOwner(info.st_uid)) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw RefusedLocation(path + ": " + why + "; nothing was written");
}

void RequireTrustedFolder(int folder, const std::string& folderPath, const std::string& path) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) ThrowErrno("stat " + folderPath);
    if (!Trusted(info)) {
        Refuse(path, "a symbolic link through " + folderPath + ", which someone else may change");
    }
}

std::string ReadLink(int folder, const std::string& name, const std::string& shown) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n < 0) ThrowErrno("read the link " + shown);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Walks the link at `name` in `folder` to the file it ends at, each step
// relative to the folder reached so far, checking everything passed.
StoreLocation Follow(ScopedFd& folder, std::string folderPath, const std::string& name, const std::string& path) {
    RequireTrustedFolder(folder.Get(), folderPath, path);
    ScopedFd current(folder.Release());
    std::deque<std::string> pending{name};
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.front();
        pending.pop_front();
        const bool last = pending.empty();
        const std::string partPath = Join(folderPath, part);
        if (part == "..") {
            if (last) Refuse(path, "a symbolic link that ends at a folder");
            current.Reset(::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (current.Get() < 0) ThrowErrno("open " + partPath);
            folderPath = partPath;
            RequireTrustedFolder(current.Get(), folderPath, path);
            continue;
        }
        struct stat entry {};
        if (::fstatat(current.Get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            // A link to nowhere: nothing to write to.
            ThrowErrno("resolve " + path);
        }
        if (S_ISLNK(entry.st_mode)) {
            if (++links > kMaxLinks) throw std::system_error(ELOOP, std::generic_category(), "resolve " + path);
            if (!TrustedOwner(entry.st_uid)) Refuse(path, "the symbolic link " + partPath + " belongs to someone else");
            const std::string target = ReadLink(current.Get(), part, partPath);
            const std::vector<std::string> parts = Components(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (pending.empty()) Refuse(path, "a symbolic link that ends at a folder");
            if (!target.empty() && target.front() == '/') {
                current.Reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (current.Get() < 0) ThrowErrno("open /");
                folderPath = "/";
                RequireTrustedFolder(current.Get(), folderPath, path);
            }
            continue;
        }
        if (last) {
            if (!S_ISREG(entry.st_mode))
                Refuse(path, "a symbolic link to " + partPath + ", which is not a regular file");
            if (!Trusted(entry)) Refuse(path, "a symbolic link to " + partPath + ", which someone else may change");
            return StoreLocation(current.Release(), part, partPath);
        }
        if (!S_ISDIR(entry.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), "resolve " + path);
        current.Reset(::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (current.Get() < 0) ThrowErrno("open " + partPath);
        folderPath = partPath;
        RequireTrustedFolder(current.Get(), folderPath, path);
    }
    Refuse(path, "a symbolic link that ends at a folder");
}

} // namespace

StoreLocation::StoreLocation(int folder, std::string name, std::string path)
    : folder_(folder),
      name_(std::move(name)),
      path_(std::move(path)) {}

bool StoreLocation::SamePlace(const StoreLocation& other) const {
    struct stat mine {
    }, theirs{};
    if (::fstat(folder_.Get(), &mine) != 0 || ::fstat(other.folder_.Get(), &theirs) != 0) return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino && name_ == other.name_;
}

StoreLocation FindStoreFile(const std::string& path) {
    const std::string folderPath = FolderOf(path);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") Refuse(path, "not a file name");
    ScopedFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) ThrowErrno("open " + folderPath);
    struct stat entry {};
    if (::fstatat(folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) ThrowErrno("stat " + path);
    } else if (S_ISLNK(entry.st_mode)) {
        return Follow(folder, folderPath, name, path);
    } else if (!S_ISREG(entry.st_mode)) {
        Refuse(path, "not a regular file");
    }
    return StoreLocation(folder.Release(), name, path);
}

} // namespace tolvex::platform::posix
