#include "platform/dbconn/posix/PrivateDataSource.h"

#include "Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    std::string text; // with its "[name]" line
    unsigned users = 0; // attempts inside the driver with it
};

struct Store {
    std::mutex mutex;
    std::string folder;
    std::string file;
    std::string prefix; // random per process: no system DSN has it
    unsigned long long versions = 0; // of the file, for the next one's name
    std::map<std::string, Section> sections; // by the entries' text
    std::string error; // why the folder could not be made
    pid_t owner = 0;   // the process that made it
};

Store& TheStore() {
    static Store* const store = new Store; // never destroyed: abandoned attempts may outlive exit handlers
    return *store;
}

[[noreturn]] void Fail(const std::string& what) {
    throw Error("Cannot connect to the database: the program's own data source: " + what);
}

// A folder only this user can enter: $XDG_RUNTIME_DIR is one already (and
// gone at logout); the temporary folder is shared, so mkdtemp's 0700 folder
// is what keeps others out there.
std::string MakeFolder(std::string& error) {
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) base = runtime;
    }
    if (base.empty()) {
        std::error_code ignored;
        base = std::filesystem::temp_directory_path(ignored).string();
        if (base.empty()) base = "/tmp";
    }
    std::string pattern = base + "/tolvex-odbc-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a folder in " + base + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

void RemoveAtExit() {
    // Best effort, without the lock: an attempt still inside the driver
    // ends with the process anyway.
    Store& store = TheStore();
    // A forked child that exits leaves its parent's file alone.
    if (store.folder.empty() || store.owner != ::getpid()) return;
    ::unlink(store.file.c_str());
    ::rmdir(store.folder.c_str());
}

void Initialise(Store& store) {
    store.folder = MakeFolder(store.error);
    if (store.folder.empty()) return;
    store.file = store.folder + "/odbc.ini";
    std::random_device random;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Tolvex-%08x%08x-", random(), random());
    store.prefix = prefix;
    store.owner = ::getpid();
    std::atexit(RemoveAtExit);
}

Store& InstalledStore() {
    Store& store = TheStore();
    static std::once_flag once;
    std::call_once(once, [&store] { Initialise(store); });
    return store;
}

// Replaces the file with one holding every live section, by a rename: a
// reader sees the old file or the new one, each whole.
void Rewrite(Store& store) {
    std::string text;
    for (const auto& [entries, section] : store.sections) {
        if (section.users > 0) text += section.text + "\n";
    }
    const std::string next = store.folder + "/odbc.ini." + std::to_string(++store.versions) + ".new";
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail("cannot write " + next + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(next.c_str());
            Fail("cannot write " + next + ": " + why);
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (::rename(next.c_str(), store.file.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(next.c_str());
        Fail("cannot replace " + store.file + ": " + why);
    }
}

} // namespace

void PrivateDataSource::Install() {
    const Store& store = InstalledStore();
    if (store.folder.empty()) return; // the attempt says why
    // Only when it differs: an attempt still inside the driver may be
    // reading the environment, and the program itself never changes this.
    const char* current = std::getenv("ODBCINI");
    if (current == nullptr || store.file != current) ::setenv("ODBCINI", store.file.c_str(), 1);
}

PrivateDataSource::PrivateDataSource(const std::vector<DataSourceEntry>& entries) {
    // The entries' lines alone (after "[]\n"), which may raise FieldNotCarried.
    const std::string lines = DataSourceSection("", entries).substr(3);
    Store& store = InstalledStore();
    std::lock_guard lock(store.mutex);
    if (store.folder.empty()) Fail(store.error);
    auto [at, added] = store.sections.try_emplace(lines);
    Section& section = at->second;
    if (added) {
        section.name = store.prefix + std::to_string(store.sections.size());
        section.text = "[" + section.name + "]\n" + lines;
    }
    if (++section.users == 1) {
        try {
            Rewrite(store);
        } catch (...) {
            --section.users;
            throw;
        }
    }
    entries_ = lines;
    name_ = section.name;
}

PrivateDataSource::~PrivateDataSource() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    Section& section = store.sections.at(entries_);
    if (--section.users > 0) return;
    try {
        Rewrite(store);
    } catch (const Error&) {
        // The section stays in the file, as it is: harmless.
    }
}

} // namespace tolvex::platform::odbc
