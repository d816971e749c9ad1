// Waiting for the store's lock: another user who can only read the store's
// folder holds the lock savers used to take (on the folder itself), and a
// real saver holds the store's lock for longer than a save may wait. Neither
// may stall a save or the start-up; the second ends in an error naming the
// file. The lock file itself only the folder's writers can open: a user
// who can read the folder and keeps trying to open it stalls no save either.
#include "Processes.h"
#include "StoreFiles.h"
#include "support/OrdinaryUser.h"

#include "Error.h"
#include "platform/files/posix/FileReplace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace tolvex::faults {
namespace {

// Long past any bounded wait: a step still running then waits for ever.
constexpr auto kStalled = std::chrono::seconds(30);

// A process that takes a lock with `take` (true once held) and keeps it
// until it is killed, or for `holdFor` when that is given.
class Holder {
public:
    explicit Holder(const std::function<bool()>& take, std::chrono::milliseconds holdFor = {}) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            const char held = take() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &held, 1);
            if (holdFor.count() > 0) {
                std::this_thread::sleep_for(holdFor);
                ::_exit(0); // ending releases it
            }
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char held = 'n';
        while (::read(ready[0], &held, 1) < 0 && errno == EINTR) {}
        ::close(ready[0]);
        held_ = held == 'y';
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Runs `step` in a child and gives back its text, or "stalled" when it has
// not ended after kStalled.
std::string Bounded(const std::function<std::string()>& step) {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        try {
            text = step();
        } catch (const Error& error) {
            text = std::string(error.what()) + " | " + error.Cause();
        } catch (const std::exception& error) {
            text = std::string("unexpected: ") + error.what();
        }
        [[maybe_unused]] const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    const auto deadline = std::chrono::steady_clock::now() + kStalled;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(channel[0]);
            return "stalled";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string text = ReadAll(channel[0]);
    ::close(channel[0]);
    return text;
}

class Lock : public ::testing::TestWithParam<Store> {};

// The folder open to everyone, as /etc is and as a widened registry folder
// is: whoever can open it could hold a lock on it for ever.
TEST_P(Lock, AnotherUserHoldingTheFolderStallsNeitherTheStartUpNorASave) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root to act as another user";
    const Store store = GetParam();
    test::TempFolder root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    StoreFiles files(store, root.path());
    files.Seed(10);
    for (auto folder = files.Folder(); folder != root.path(); folder = folder.parent_path()) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }

    const std::string folder = files.Folder().string();
    const Holder nobody([&folder] {
        if (!test::BecomeNobody()) return false;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
    ASSERT_TRUE(nobody.held()) << "uid 65534 could not lock " << folder;

    const std::string loaded = Bounded([&] {
        const std::optional<SetId> set = Identify(store == Store::Ini ? LoadFromIniFile() : LoadFromRegistry());
        return set ? ToText(*set) : std::string("no complete set");
    });
    EXPECT_EQ(loaded, ToText({0, 0})) << "the start-up";
    const std::string saved = Bounded([&] {
        files.Save({1, 1});
        return std::string("saved");
    });
    EXPECT_EQ(saved, "saved");
    EXPECT_EQ(test::ReadBytes(files.File()), files.Expected({1, 1}));
}

std::function<bool()> TakeStoreLock(const std::string& path) {
    return [path] {
        static std::optional<platform::posix::LockedFile> lock;
        lock.emplace(path);
        return true;
    };
}

// A saver that keeps the lock past the wait: the save gives up with the
// error it raises for any refused write, naming the file in its cause, and
// the file stays as it was, after the one wait it promises, whatever steps
// the save has (a little less, as the clock goes; a margin more for the
// rest of the save). One that ends its save within the wait is waited for.
TEST_P(Lock, ASaverHoldingTheLockTooLongEndsTheWaitWithAnErrorNamingTheFile) {
    const Store store = GetParam();
    test::TempFolder root;
    StoreFiles files(store, root.path());
    files.Seed(10);
    const std::string path = files.File().string();
    const auto save = [&files](const SetId& id) {
        return Bounded([&] {
            files.Save(id);
            return std::string("saved");
        });
    };
    {
        const Holder saver(TakeStoreLock(path));
        ASSERT_TRUE(saver.held());
        const auto start = std::chrono::steady_clock::now();
        const std::string result = save({1, 1});
        using std::chrono::milliseconds;
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
        const auto promised = std::chrono::duration_cast<milliseconds>(platform::posix::kLockWait).count();
        EXPECT_GE(took, promised - 500) << "ms: the save gave up before the wait it promises";
        EXPECT_LE(took, promised + 3000) << "ms: the save waited more than once";
        const std::string expected =
            store == Store::Ini ? "Unable to write to " + path : "Failed to create key \\Software\\Tolvex";
        EXPECT_EQ(result.substr(0, result.find(" | ")), expected);
        EXPECT_NE(result.find(path + ": another program has been saving it for more than 5 seconds"), std::string::npos)
            << result;
        EXPECT_EQ(test::ReadBytes(files.File()), files.Seeded());
    }
    {
        const Holder saver(TakeStoreLock(path), std::chrono::milliseconds(1500));
        ASSERT_TRUE(saver.held());
        EXPECT_EQ(save({1, 2}), "saved");
        EXPECT_EQ(test::ReadBytes(files.File()), files.Expected({1, 2}));
    }
    EXPECT_TRUE(files.Others().empty()) << "a file was left beside the store";
}

INSTANTIATE_TEST_SUITE_P(Stores, Lock, ::testing::Values(Store::Ini, Store::Registry),
                         [](const auto& info) { return std::string(Name(info.param)); });

} // namespace
} // namespace tolvex::faults

namespace tolvex::faults {
namespace {

// Another user, trying without end to open the lock file at `path` for
// reading or writing and, once it has one open, to hold its lock for ever.
class Prowler {
public:
    explicit Prowler(const std::string& path) {
        int opened[2];
        if (::pipe2(opened, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(opened[0]);
            if (!test::BecomeNobody()) ::_exit(1);
            for (;;) {
                int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t ignored = ::write(opened[1], "o", 1);
                    ::flock(fd, LOCK_EX);
                    for (;;) ::pause();
                }
                ::usleep(1000);
            }
        }
        ::close(opened[1]);
        opened_ = opened[0];
    }
    ~Prowler() {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        ::close(opened_);
    }
    Prowler(const Prowler&) = delete;
    Prowler& operator=(const Prowler&) = delete;

    // Whether it has opened the lock file so far.
    bool Opened() const {
        ::fcntl(opened_, F_SETFL, O_NONBLOCK);
        char c;
        return ::read(opened_, &c, 1) == 1;
    }

private:
    pid_t pid_ = -1;
    int opened_ = -1;
};

// The system file's folder as /etc is: everyone may read it, only its owner
// write it. The lock file beside the file is for its writers alone: while a
// save holds it, a user who can only read the folder opens it neither for
// reading nor for writing, and one who keeps trying (to hold its lock when
// the saver lets go) stalls no save.
TEST(LockFile, AUserWhoCanOnlyReadTheFolderCannotOpenTheLockNorStallASave) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root to act as another user";
    test::TempFolder root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    StoreFiles files(Store::Ini, root.path());
    files.Seed(10);
    ASSERT_EQ(::chmod(files.Folder().c_str(), 0755), 0);
    const std::string lock = (files.Folder() / ".sysconfig.ini.tolvex-lock").string();

    // A save that holds the lock for a while, as a slow one would.
    const Holder saver(TakeStoreLock(files.File().string()), std::chrono::milliseconds(1500));
    ASSERT_TRUE(saver.held());
    const std::string tried = InChild(test::DropRootToNobody, [&lock] {
        struct stat info {};
        if (::stat(lock.c_str(), &info) != 0) return std::string("no lock file to try: ") + std::strerror(errno);
        std::string result;
        for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
            const int fd = ::open(lock.c_str(), flags | O_CLOEXEC);
            result += fd < 0 ? std::strerror(errno) : std::string("opened");
            result += "; ";
        }
        return result;
    });
    EXPECT_EQ(tried, "Permission denied; Permission denied; Permission denied; ") << "reading, writing, both";

    const Prowler nobody(lock);
    const std::string saved = Bounded([&] {
        files.Save({1, 1});
        return std::string("saved");
    });
    EXPECT_EQ(saved, "saved");
    EXPECT_TRUE(test::ReadBytes(files.File()) == files.Expected({1, 1})) << "the save did not land";
    EXPECT_FALSE(nobody.Opened()) << "uid 65534 opened the lock file";
}

} // namespace
} // namespace tolvex::faults
