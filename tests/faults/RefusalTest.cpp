// Saves the system refuses: a full disk (a small tmpfs, full before the save
// or filling up in the middle of it), a write failure injected with a file
// size limit, a read-only mount, and a read-only file or folder for a user
// that is not root. Each save raises the error text the operator sees, and
// the old file stays as it was, byte for byte, with nothing left beside it.
//
// The mounts are made in a mount namespace of this process alone, so nothing
// is seen outside it and everything goes away with the process.
#include "Processes.h"
#include "StoreFiles.h"
#include "support/OrdinaryUser.h"

#include "Error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace tolvex::faults {
namespace {

bool PrivateMounts() {
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

class Tmpfs {
public:
    explicit Tmpfs(const std::filesystem::path& where) : where_(where) {
        mounted_ = ::mount("tolvex-faults", where.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    bool MakeReadOnly() const {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// Writes into `path` until the file system has no room left; leaves
// `spare` bytes free again.
void FillUp(const std::filesystem::path& path, off_t spare) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(65536, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0) break;
        size += n;
    }
    EXPECT_EQ(errno, ENOSPC);
    if (spare > 0) {
        EXPECT_EQ(::ftruncate(fd, size - spare), 0);
    }
    ::close(fd);
}

void GiveToNobody(const std::filesystem::path& root) {
    if (::geteuid() != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::chown(entry.path().c_str(), test::kNobody, test::kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(root.c_str(), test::kNobody, test::kNobody), 0);
}

enum class Way { FullDisk, DiskFillsDuringSave, FileSizeLimit, ReadOnlyMount, ReadOnlyFile, ReadOnlyFolder };

const char* Name(Way way) {
    switch (way) {
    case Way::FullDisk: return "FullDisk";
    case Way::DiskFillsDuringSave: return "DiskFillsDuringSave";
    case Way::FileSizeLimit: return "FileSizeLimit";
    case Way::ReadOnlyMount: return "ReadOnlyMount";
    case Way::ReadOnlyFile: return "ReadOnlyFile";
    case Way::ReadOnlyFolder: return "ReadOnlyFolder";
    }
    return "";
}

bool NeedsMount(Way way) {
    return way == Way::FullDisk || way == Way::DiskFillsDuringSave || way == Way::ReadOnlyMount;
}

struct Case {
    Store store;
    Way way;
    bool keyPresent;   // registry: whether \Software\Tolvex exists before the save
    const char* error; // "" for the INI store's "Unable to write to <path>"
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << (c.store == Store::Ini ? "ini" : "registry") << ", " << Name(c.way) << (c.keyPresent ? "" : ", no key");
}

const char* const kSetDataFailed = "Failed to set data for 'server'";
const char* const kCreateKeyFailed = "Failed to create key \\Software\\Tolvex";

// A registry key that cannot be opened with full access cannot be created
// either; one that opens fails only when its writes land.
const Case kCases[] = {
    {Store::Ini, Way::FullDisk, true, ""},
    {Store::Ini, Way::DiskFillsDuringSave, true, ""},
    {Store::Ini, Way::FileSizeLimit, true, ""},
    {Store::Ini, Way::ReadOnlyMount, true, ""},
    {Store::Ini, Way::ReadOnlyFile, true, ""},
    {Store::Ini, Way::ReadOnlyFolder, true, ""},
    {Store::Registry, Way::FullDisk, true, kSetDataFailed},
    {Store::Registry, Way::DiskFillsDuringSave, true, kSetDataFailed},
    {Store::Registry, Way::FileSizeLimit, true, kSetDataFailed},
    {Store::Registry, Way::ReadOnlyMount, true, kCreateKeyFailed},
    {Store::Registry, Way::ReadOnlyFile, true, kCreateKeyFailed},
    {Store::Registry, Way::ReadOnlyFolder, true, kCreateKeyFailed},
    {Store::Registry, Way::FullDisk, false, kCreateKeyFailed},
    {Store::Registry, Way::DiskFillsDuringSave, false, kCreateKeyFailed},
    {Store::Registry, Way::ReadOnlyFile, false, kCreateKeyFailed},
};

class Refusal : public ::testing::TestWithParam<Case> {};

TEST_P(Refusal, SaveRaisesThePlatformErrorAndKeepsTheOldFile) {
    const Case& c = GetParam();
    test::TempFolder root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0); // reachable for uid 65534
    const std::filesystem::path base = root.path() / "stores";
    std::filesystem::create_directories(base);

    std::optional<Tmpfs> tmpfs;
    if (NeedsMount(c.way)) {
        if (!PrivateMounts())
            GTEST_SKIP() << "no mount namespace here; FileSizeLimit injects the write failure instead";
        tmpfs.emplace(base);
        ASSERT_TRUE(tmpfs->mounted()) << std::strerror(errno);
    }
    StoreFiles files(c.store, base);
    files.Seed(200, c.keyPresent); // some 25 KB
    const std::string old = test::ReadBytes(files.File());
    const std::string expected = c.store == Store::Ini ? "Unable to write to " + SysConfigPath() : c.error;

    std::function<std::string()> prepare = [] { return std::string(); };
    switch (c.way) {
    case Way::FullDisk: FillUp(base / "filler", 0); break;
    case Way::DiskFillsDuringSave:
        // Room for the start of the new file only: a short write, then none.
        FillUp(base / "filler", 8192);
        break;
    case Way::FileSizeLimit:
        prepare = [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("setrlimit failed");
        };
        break;
    case Way::ReadOnlyMount: ASSERT_TRUE(tmpfs->MakeReadOnly()) << std::strerror(errno); break;
    case Way::ReadOnlyFile:
    case Way::ReadOnlyFolder: {
        GiveToNobody(base);
        const std::filesystem::path& target = c.way == Way::ReadOnlyFile ? files.File() : files.Folder();
        const mode_t mode = c.way == Way::ReadOnlyFile ? 0444 : 0555;
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        prepare = test::DropRootToNobody;
        break;
    }
    }
    const std::vector<std::string> othersBefore = files.Others();

    const std::string result = InChild(prepare, [&files] {
        try {
            files.Save({1, 1});
        } catch (const Error& error) {
            return std::string(error.what());
        }
        return std::string("saved");
    });

    EXPECT_EQ(result, expected);
    EXPECT_TRUE(test::ReadBytes(files.File()) == old) << "the old file changed";
    EXPECT_EQ(files.Others(), othersBefore) << "the refused save left a file beside the store";
    if (c.store == Store::Ini) {
        EXPECT_EQ(LoadFromIniFile(), SetFor({0, 0})) << "the old values no longer load";
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Refusal, ::testing::ValuesIn(kCases), [](const auto& info) {
    const Case& c = info.param;
    return std::string(c.store == Store::Ini ? "Ini" : "Registry") + Name(c.way) +
           (c.store == Store::Registry && !c.keyPresent ? "WithoutKey" : "");
});

} // namespace
} // namespace tolvex::faults
