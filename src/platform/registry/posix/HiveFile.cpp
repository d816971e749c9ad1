#include "platform/registry/posix/HiveFile.h"

#include "platform/files/posix/FileReplace.h"
#include "platform/errors/CauseLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvex::platform::posix {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    throw HiveFileError(
        "neither XDG_CONFIG_HOME nor HOME names an absolute folder, and this account has no home folder");
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    throw HiveFileError(path + ": " + what + ": " + std::strerror(error));
}

// Creates the folder and its missing parents with mode 0700 whatever the
// umask; folders that exist keep theirs. Returns false when it is missing and
// must not be created.
bool EnsureFolder(const std::string& folder, bool create) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) throw HiveFileError(folder + ": not a folder");
        return true;
    }
    if (errno != ENOENT) Fail(folder, "cannot reach the folder", errno);
    if (!create) return false;
    const std::string parent = FolderOf(folder);
    if (parent != folder) EnsureFolder(parent, true);
    if (::mkdir(folder.c_str(), kFolderMode) != 0) {
        if (errno == EEXIST) return EnsureFolder(folder, false); // another process was quicker
        Fail(folder, "cannot create the folder", errno);
    }
    if (::chmod(folder.c_str(), kFolderMode) != 0) Fail(folder, "cannot set the folder's mode", errno);
    return true;
}

// Full access as the registry grants it: the user may replace the file.
void CheckWriteAccess(const std::string& path, const std::string& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        Fail(folder, "no write access to the folder", errno);
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return;
        Fail(path, "cannot reach the file", errno);
    }
    if (!S_ISREG(status.st_mode)) throw HiveFileError(path + ": not a regular file");
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        Fail(path, "no read and write access to the file", errno);
    }
}

// The hive holds a password: it and the folder where it really lies are the
// user's alone, also when they were made or widened by someone else before.
// Done whenever the hive is opened, loads included, and said on standard
// error, since someone may have read the password meanwhile.
void MakePrivate(const LockedFile& file) {
    const StoreLocation& location = file.Location();
    struct stat folder {};
    if (::fstat(location.Folder(), &folder) != 0) Fail(FolderOf(location.Path()), "cannot reach the folder", errno);
    if ((folder.st_mode & 07777) != kFolderMode) {
        if (::fchmod(location.Folder(), kFolderMode) != 0) {
            Fail(FolderOf(location.Path()), "cannot make the folder private (mode 0700)", errno);
        }
        WriteCause(FolderOf(location.Path()) + ": was mode " + Octal(folder.st_mode) + ", made private (mode 0700)");
    }
    ScopedFd fd(::openat(location.Folder(), location.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return;
        Fail(location.Path(), "cannot reach the file", errno);
    }
    struct stat status {};
    const bool reached = ::fstat(fd.Get(), &status) == 0;
    const bool widened = reached && (status.st_mode & 07777) != kFileMode;
    const bool made = widened && ::fchmod(fd.Get(), kFileMode) == 0;
    const int error = errno;
    fd.Reset();
    if (!reached) Fail(location.Path(), "cannot reach the file", error);
    if (widened && !made) Fail(location.Path(), "cannot make the file private (mode 0600)", error);
    if (made) WriteCause(location.Path() + ": was mode " + Octal(status.st_mode) + ", made private (mode 0600)");
}

// Takes the time from its start to Stop, or to the end of its scope when
// the wait ends in an error, off `left`.
class WaitClock {
public:
    explicit WaitClock(std::chrono::steady_clock::duration& left) : left_(left) {}
    ~WaitClock() { Stop(); }
    WaitClock(const WaitClock&) = delete;
    WaitClock& operator=(const WaitClock&) = delete;

    std::chrono::steady_clock::time_point Deadline() const { return start_ + left_; }
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        left_ -= std::min(left_, std::chrono::steady_clock::now() - start_);
    }

private:
    std::chrono::steady_clock::duration& left_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool stopped_ = false;
};

} // namespace

std::string HiveFilePath() {
    std::string base;
    if (const char* configured = std::getenv("XDG_CONFIG_HOME"); configured && configured[0] == '/') {
        base = configured;
    } else {
        base = HomeFolder() + "/.config";
    }
    return WithoutTrailingSlashes(base) + "/tolvex/HKEY_CURRENT_USER.reg";
}

bool UpdateHive(const std::string& path, bool createFolder, const std::function<bool(formats::Hive&)>& change,
                std::chrono::steady_clock::duration& lockWait) {
    const std::string folder = FolderOf(path);
    if (!EnsureFolder(folder, createFolder)) return false;
    CheckWriteAccess(path, folder);
    try {
        WaitClock wait(lockWait);
        LockedFile file(path, wait.Deadline());
        wait.Stop();
        MakePrivate(file);
        const std::optional<std::string> text = file.Read();
        formats::Hive hive;
        if (text) {
            try {
                hive = formats::ParseHive(*text);
            } catch (const formats::HiveSyntaxError& error) {
                throw HiveFileUnreadable(path, error.line(),
                                         path + ": " + error.what() +
                                             "; the file is not a REGEDIT4 hive this program can read, "
                                             "and it is left as it is");
            }
        }
        if (change(hive)) file.Replace(formats::SerialiseHive(hive), kFileMode, ModeRule::Always);
    } catch (const RefusedLocation& error) {
        throw HiveFileError(error.what());
    } catch (const std::system_error& error) {
        throw HiveFileError(std::string(error.what()));
    }
    return true;
}

} // namespace tolvex::platform::posix
