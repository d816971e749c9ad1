#include "platform/files/posix/FileReplace.h"

#include <cerrno>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tolvex::platform::posix {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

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

// Temporary files are hidden and marked as ours, so that the leftovers of a
// saver killed mid-save can be told apart from anything else in the folder.
std::string TemporaryPrefix(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return "." + name + ".tolvex-";
}

// Removes what killed savers of the same file left behind. Only called under
// the folder lock, so no live saver's temporary file can be among them.
void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = TemporaryPrefix(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string RealLocation(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string real = resolved;
        std::free(resolved);
        return real;
    }
    // A file not made yet: where its folder really is. A link to nowhere
    // stays as named; saving through it fails later with its own error.
    struct stat link {};
    if (errno != ENOENT || ::lstat(path.c_str(), &link) == 0) return path;
    const std::string folder = FolderOf(path);
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) return path;
    std::string real = resolved;
    std::free(resolved);
    const auto slash = path.find_last_of('/');
    return (real == "/" ? "" : real) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

FolderLock::FolderLock(const std::string& filePath) : fd_(-1) {
    const std::string folder = FolderOf(RealLocation(filePath));
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) ThrowErrno("open " + folder);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
            ThrowErrno("lock " + folder);
        }
    }
}

FolderLock::~FolderLock() {
    ::close(fd_); // closing releases the lock
}

std::optional<std::string> ReadFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowErrno("open " + path);
    }
    // Read straight into a buffer of the file's size: a large file is then
    // neither copied nor reallocated as it comes in.
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) expected = static_cast<std::size_t>(info.st_size);
    std::string contents(expected + 1, '\0'); // one more, to see the end at once
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) contents.resize(contents.size() + 65536);
        const ssize_t n = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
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

void ReplaceFile(const std::string& path, std::string_view contents, mode_t mode, ModeRule rule) {
    // A symbolic link stays a link: the file it points to is replaced, in the
    // folder the FolderLock holds.
    const std::string target = RealLocation(path);
    struct stat link {};
    if (target == path && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        throw std::system_error(ENOENT, std::generic_category(), "resolve " + path);
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) ThrowErrno("stat " + target);
    // Renaming needs only the folder's permission; the file's own mode must
    // still decide whether it may change.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) ThrowErrno("write " + target);

    RemoveStaleTemporaries(target);
    std::string temporary = FolderOf(target) + "/" + TemporaryPrefix(target) + "XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) ThrowErrno("create a temporary file beside " + target);
    try {
        if (exists) {
            // Where the owner cannot be kept (another user's file in a folder
            // we may write), refuse rather than take the file over.
            if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) ThrowErrno("chown " + temporary);
            const mode_t kept = rule == ModeRule::Always ? mode : old.st_mode & 07777;
            if (::fchmod(fd.get(), kept) != 0) ThrowErrno("chmod " + temporary);
        } else if (::fchmod(fd.get(), mode) != 0) {
            ThrowErrno("chmod " + temporary);
        }
        WriteAll(fd.get(), contents, temporary);
        if (::fsync(fd.get()) != 0) ThrowErrno("fsync " + temporary);
        if (::close(fd.release()) != 0) ThrowErrno("close " + temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) ThrowErrno("rename " + temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename is durable only once the folder is flushed; the new file is
    // complete either way, so a failure here is not worth an error.
    FileDescriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

} // namespace tolvex::platform::posix
