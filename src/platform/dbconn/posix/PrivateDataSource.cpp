#include "platform/dbconn/posix/PrivateDataSource.h"

#include "Error.h"
#include "platform/handles/posix/ScopedFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

namespace tolvex::platform::odbc {

namespace {

struct Section {
    std::string name;
    std::string text;   // with its "[name]" line
    unsigned users = 0; // attempts inside the driver with it
};

struct Store {
    std::mutex mutex;
    std::string base;   // where the folder goes
    std::string folder; // its path, chosen once (again only if taken)
    std::string file;
    std::string prefix;                      // of section names: random, so no system DSN has it
    bool present = false;                    // the folder and file exist now
    unsigned long long versions = 0;         // of the file, for the next one's name
    std::map<std::string, Section> sections; // by the entries' text, for the whole process
    pid_t owner = 0;
};

Store& TheStore() {
    static Store* const store = new Store; // never destroyed: abandoned attempts may outlive exit handlers
    return *store;
}

[[noreturn]] void Fail(const std::string& what) {
    throw Error("Cannot connect to the database: the program's own data source: " + what);
}

std::string RandomHex() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

// $XDG_RUNTIME_DIR is this user's alone (in memory, and emptied at
// logout). Without it the shared /dev/shm (in memory too: the file never
// reaches a disk, and is quicker to make) or temporary folder, where the
// folder's own mode 0700 keeps others out.
std::string BaseFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) return runtime;
    }
    struct stat shared {};
    // Only as the system makes it: root's, writable by all, sticky.
    if (::stat("/dev/shm", &shared) == 0 && S_ISDIR(shared.st_mode) && shared.st_uid == 0 &&
        (shared.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && ::access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    std::error_code ignored;
    const std::string temporary = std::filesystem::temp_directory_path(ignored).string();
    return temporary.empty() ? "/tmp" : temporary;
}

constexpr std::string_view kFolderPrefix = "tolvex-odbc-";

// "tolvex-odbc-<pid>-<random>": the process's id in the name tells a folder
// that a process killed inside an attempt left behind.
void ChooseFolder(Store& store) {
    store.folder = store.base + "/" + std::string(kFolderPrefix) + std::to_string(::getpid()) + "-" + RandomHex();
    store.file = store.folder + "/odbc.ini";
}

// The process whose id a folder's name holds, if the name is one of ours.
std::optional<pid_t> FolderOwner(std::string_view name) {
    if (!name.starts_with(kFolderPrefix)) return std::nullopt;
    name.remove_prefix(kFolderPrefix.size());
    long long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0 ||
        pid > std::numeric_limits<pid_t>::max()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Removes what processes of this user that died inside an attempt left in
// `base`: a folder of ours whose process is gone, with the data source
// files in it (server, port and database: no login, no password). Only a
// real folder of this user's, and only the files this code writes there.
void RemoveLeftoversIn(const std::string& base) {
    const posix::ScopedFd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.Get() < 0) return;
    DIR* const listing = ::fdopendir(::dup(baseFd.Get()));
    if (listing == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<pid_t> owner = FolderOwner(entry->d_name);
        if (!owner || *owner == ::getpid() || ::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : stale) {
        struct stat info {};
        if (::fstatat(baseFd.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        const posix::ScopedFd folder(
            ::openat(baseFd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.Get() < 0) continue;
        DIR* const files = ::fdopendir(::dup(folder.Get()));
        if (files == nullptr) continue;
        std::vector<std::string> ours;
        while (const dirent* entry = ::readdir(files)) {
            const std::string_view file = entry->d_name;
            if (file == "odbc.ini" || file.starts_with("odbc.ini.")) ours.emplace_back(file);
        }
        ::closedir(files);
        for (const std::string& file : ours) ::unlinkat(folder.Get(), file.c_str(), 0);
        ::unlinkat(baseFd.Get(), name.c_str(), AT_REMOVEDIR); // fails, harmlessly, if anything else is in it
    }
}

void RemoveFolder(Store& store) {
    ::unlink(store.file.c_str());
    ::rmdir(store.folder.c_str());
    store.present = false;
}

void RemoveAtExit() {
    // Without the lock: an attempt still inside the driver ends with the
    // process anyway. A forked child that exits leaves its parent's alone.
    Store& store = TheStore();
    if (store.present && store.owner == ::getpid()) RemoveFolder(store);
}

Store& InstalledStore() {
    Store& store = TheStore();
    static std::once_flag once;
    std::call_once(once, [&store] {
        store.base = BaseFolder();
        RemoveLeftoversIn(store.base);
        ChooseFolder(store);
        store.prefix = "Tolvex-" + RandomHex() + "-";
        store.owner = ::getpid();
        std::atexit(RemoveAtExit);
    });
    return store;
}

// The folder, made for an attempt when none is inside the driver. Its name
// is the one ODBCINI gives; only if something else took that name is
// another chosen, and ODBCINI changed: no attempt is reading it then.
void MakeFolder(Store& store) {
    for (int tries = 0; tries < 3; ++tries) {
        if (::mkdir(store.folder.c_str(), 0700) == 0) {
            store.present = true;
            return;
        }
        if (errno != EEXIST) Fail("cannot make " + store.folder + ": " + std::strerror(errno));
        ChooseFolder(store);
        ::setenv("ODBCINI", store.file.c_str(), 1);
    }
    Fail("cannot make a folder of its own in " + store.base);
}

// Replaces the file with one holding every live section, by a rename: a
// reader sees the old file or the new one, each whole.
void Rewrite(Store& store) {
    std::string text;
    for (const auto& [entries, section] : store.sections) {
        if (section.users > 0) text += section.text + "\n";
    }
    const std::string next = store.folder + "/odbc.ini." + std::to_string(++store.versions) + ".new";
    posix::ScopedFd fd(::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0) Fail("cannot write " + next + ": " + std::strerror(errno));
    const auto failWrite = [&] {
        const std::string why = std::strerror(errno);
        fd.Reset();
        ::unlink(next.c_str());
        Fail("cannot write " + next + ": " + why);
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd.Get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failWrite();
        written += static_cast<std::size_t>(n);
    }
    // The close may be the first to report a failed write.
    if (fd.Close() != 0) failWrite();
    if (::rename(next.c_str(), store.file.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(next.c_str());
        Fail("cannot replace " + store.file + ": " + why);
    }
}

bool AnyInUse(const Store& store) {
    for (const auto& [entries, section] : store.sections) {
        if (section.users > 0) return true;
    }
    return false;
}

} // namespace

void PrivateDataSource::RemoveLeftovers(const std::string& base) { RemoveLeftoversIn(base); }

void PrivateDataSource::Install() {
    Store& store = InstalledStore();
    std::lock_guard lock(store.mutex);
    // Only when it differs (something else changed it): an attempt still
    // inside the driver may be reading the environment.
    const char* current = std::getenv("ODBCINI");
    if (current == nullptr || store.file != current) ::setenv("ODBCINI", store.file.c_str(), 1);
}

PrivateDataSource::PrivateDataSource(const std::vector<DataSourceEntry>& entries) {
    // The entries' lines alone (after "[]\n"), which may raise FieldNotCarried.
    const std::string lines = DataSourceSection("", entries).substr(3);
    Store& store = InstalledStore();
    std::lock_guard lock(store.mutex);
    auto [at, added] = store.sections.try_emplace(lines);
    Section& section = at->second;
    if (added) {
        section.name = store.prefix + std::to_string(store.sections.size());
        section.text = "[" + section.name + "]\n" + lines;
    }
    if (section.users == 0) {
        try {
            if (!store.present) MakeFolder(store);
            ++section.users;
            Rewrite(store);
        } catch (...) {
            if (section.users > 0) --section.users;
            if (store.present && !AnyInUse(store)) RemoveFolder(store);
            throw;
        }
    } else {
        ++section.users;
    }
    entries_ = lines;
    name_ = section.name;
}

PrivateDataSource::~PrivateDataSource() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    Section& section = store.sections.at(entries_);
    if (--section.users > 0) return;
    // Nothing is left on disk while no attempt is inside the driver.
    if (!AnyInUse(store)) {
        RemoveFolder(store);
        return;
    }
    try {
        Rewrite(store);
    } catch (const Error&) {
        // The section stays in the file, as it is: harmless.
    }
}

} // namespace tolvex::platform::odbc
