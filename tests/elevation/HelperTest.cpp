// The system-file helper as a process: run as pkexec runs it (root, with
// PKEXEC_UID) and as an ordinary user would run it directly. The helper of
// these tests writes /run/tolvex-elevation-test/etc/sysconfig.ini; /run is a
// tmpfs of this test's own mount namespace, so nothing outside it changes.
#include "Error.h"
#include "settings/IniRequest.h"
#include "settings/IniStore.h"
#include "settings/Texts.h"
#include "support/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = TOLVEX_TEST_ROOT;
const fs::path kSystemDir = kRoot / "etc";
const fs::path kIniFile = kSystemDir / "sysconfig.ini";
const fs::path kHelper = kRoot / "bin" / "tolvex-save-sysconfig";
const std::string kPassword = "s3cret-pw";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Outcome {
    int status;
    std::string message;
};

struct RunAs {
    bool nobody = false;
    std::vector<std::string> environment{"PKEXEC_UID=65534"};
    struct Limit {
        int resource;
        rlim_t soft, hard;
    };
    std::vector<Limit> limits{};        // set before the helper starts, as a caller's shell would
    std::vector<std::string> wrapper{}; // a program that runs the helper, its arguments first
    bool withoutPtrace = false;         // root without CAP_SYS_PTRACE, even after the exec
};

// Starts the helper with `input` on its standard input, as pkexec would
// (root, a cleaned environment) or as `as` says; FinishHelper waits for it.
pid_t StartHelper(const std::string& input, const RunAs& as = {}) {
    const fs::path inputFile = kRoot / "input", errorFile = kRoot / "stderr";
    WriteFile(inputFile, input);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open(inputFile.c_str(), O_RDONLY);
        const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
        // Only the three standard descriptors go to the helper, so that a
        // limit on descriptors means the same in every run.
        ::close_range(3, ~0U, 0);
        if (as.nobody && !test::BecomeNobody()) {
            ::_exit(121);
        }
        if (as.withoutPtrace && ::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0) != 0) ::_exit(124);
        for (const auto& limit : as.limits) {
            const rlimit value{limit.soft, limit.hard};
            if (::setrlimit(limit.resource, &value) != 0) ::_exit(123);
        }
        std::vector<char*> env;
        for (const auto& variable : as.environment) env.push_back(const_cast<char*>(variable.c_str()));
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (const auto& argument : as.wrapper) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(const_cast<char*>(kHelper.c_str()));
        argv.push_back(nullptr);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(122);
    }
    return pid;
}

Outcome FinishHelper(pid_t pid) {
    const fs::path errorFile = kRoot / "stderr";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), ReadFile(errorFile)};
}

Outcome RunHelper(const std::string& input, const RunAs& as = {}) { return FinishHelper(StartHelper(input, as)); }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

std::string Line(const std::string& key, const std::string& value) { return key + "=" + value + "\n"; }

std::string Request(const std::string& server = "srv", const std::string& password = kPassword,
                    const std::string& logUser = "test") {
    return Line("server", server) + Line("data", "db") + Line("user", "sa") + Line("password", password) +
           Line("report", "") + Line("loguser", logUser);
}

class Helper : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The helper must run as root to be tested as pkexec runs it, and the
        // mounts need root too: without it this test proves nothing, so it
        // fails rather than skips.
        ASSERT_EQ(::geteuid(), 0u) << "the helper tests need root (CI runs as root)";
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "no private mount namespace";
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount("tolvex-helper-test", "/run", "tmpfs", 0, "size=8m,mode=0755"), 0);
    }

    void SetUp() override {
        fs::remove_all(kRoot);
        fs::create_directories(kSystemDir);
        fs::create_directories(kHelper.parent_path());
        fs::copy_file(TOLVEX_TEST_HELPER, kHelper);
        fs::permissions(kRoot, fs::perms(0755));
        fs::permissions(kSystemDir, fs::perms(0755));
    }

    // A file the helper must keep everything of but its six entries.
    const std::string before = "; machine-wide settings\r\n[other]\r\nkey=keep\r\n[" +
                               std::string(text::kSectionServer) + "]\r\nserver=old\r\n";
};

TEST_F(Helper, WritesTheSixEntriesIntoItsOwnFileKeepingEveryOtherByteAndTheFilesModeAndOwner) {
    WriteFile(kIniFile, before);
    ASSERT_EQ(::chown(kIniFile.c_str(), 1, 1), 0);
    fs::permissions(kIniFile, fs::perms(0640));
    const std::string chinese = "\xD6\xF7\xBB\xFA"; // 主机
    // pkexec passes a few variables on (LANG among them); none of these may
    // send the write, or the code page modules, anywhere else.
    const fs::path elsewhere = kRoot / "elsewhere";
    fs::create_directories(elsewhere);
    const RunAs pkexecLike{false,
                           {"PKEXEC_UID=65534", "LANG=C", "TOLVEX_SYSTEM_DIR=" + elsewhere.string(),
                            "GCONV_PATH=" + elsewhere.string(), "HOME=" + elsewhere.string(),
                            "XDG_CONFIG_HOME=" + elsewhere.string()}};

    const Outcome outcome = RunHelper(Request(" " + chinese + " ", "p=w;d"), pkexecLike);

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    auto section = [](std::string_view name) { return "[" + std::string(name) + "]\r\n"; };
    EXPECT_EQ(ReadFile(kIniFile), "; machine-wide settings\r\n[other]\r\nkey=keep\r\n" + section(text::kSectionServer) +
                                      "server= " + chinese + " \r\n" + section(text::kSectionDatabase) + "data=db\r\n" +
                                      section(text::kSectionLogin) + "user=sa\r\n" + section(text::kSectionPassword) +
                                      "password=p=w;d\r\n" + section(text::kSectionReport) + "report=\r\n" +
                                      section(text::kSectionLogUser) + "loguser=test\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(kIniFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, 1u);
    EXPECT_EQ(info.st_gid, 1u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
}

// The system group as the package makes it, seen only in this test's mount
// namespace: /etc/group with it added, laid over the real one.
class SystemGroup {
public:
    static constexpr gid_t kGid = 64990;
    SystemGroup() {
        const fs::path copy = "/run/tolvex-helper-test-group";
        WriteFile(copy, ReadFile("/etc/group") + "tolvex:x:" + std::to_string(kGid) + ":\n");
        mounted_ = ::mount(copy.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    }
    ~SystemGroup() {
        if (mounted_) ::umount2("/etc/group", MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    bool mounted_ = false;
};

// It holds the password: owner root, and the group of those an
// administrator lets read it, or root's where the package made none.
TEST_F(Helper, ANewFileIsForRootAndTheSystemGroupAndTheRequestTheWindowSendsIsTheOneItReads) {
    const ConnectionSettings settings{"host,1433", "db", "sa", kPassword, "/srv/reports"};
    for (const bool withGroup : {true, false}) {
        SCOPED_TRACE(withGroup ? "with the group tolvex" : "without it");
        fs::remove(kIniFile);
        std::optional<SystemGroup> group;
        if (withGroup) {
            group.emplace();
            ASSERT_TRUE(group->mounted()) << std::strerror(errno);
        }
        const Outcome outcome = RunHelper(EncodeIniRequest(settings));
        EXPECT_EQ(outcome.status, 0) << outcome.message;
        struct stat info {};
        ASSERT_EQ(::stat(kIniFile.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, withGroup ? SystemGroup::kGid : 0u);
        ::setenv("TOLVEX_SYSTEM_DIR", kSystemDir.c_str(), 1);
        EXPECT_EQ(LoadFromIniFile(), settings);
        ::unsetenv("TOLVEX_SYSTEM_DIR");
    }
}

// The system file as a symbolic link: followed where only root could have
// made the way (an administrator's choice), refused wherever an ordinary user
// could have planted or changed a part of it. A refusal writes nothing,
// anywhere, and says why.
TEST_F(Helper, FollowsALinkOnlyWhereOnlyRootCouldHaveMadeIt) {
    const fs::path userFolder = kRoot / "user", rootFolder = kRoot / "root-only";
    const fs::path secret = rootFolder / "shadow";
    const std::string secretBytes = "root:$6$hash:19000:0:99999:7:::\n";
    struct Case {
        const char* what;
        std::function<void()> make; // makes kIniFile a link
        bool followed;
    };
    const auto own = [](const fs::path& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; };
    const auto linkInStickyFolder = [&](uid_t owner) {
        const fs::path sticky = kRoot / "sticky";
        fs::remove_all(sticky);
        fs::create_directories(sticky);
        fs::permissions(sticky, fs::perms(01777));
        fs::create_symlink(rootFolder / "sysconfig.ini", sticky / "sysconfig.ini");
        own(sticky / "sysconfig.ini", owner);
        fs::create_symlink(sticky / "sysconfig.ini", kIniFile);
    };
    const Case cases[] = {
        {"to a root file in root's folder", [&] { fs::create_symlink(rootFolder / "sysconfig.ini", kIniFile); }, true},
        {"through a folder an ordinary user owns, to a root-only file",
         [&] {
             fs::create_symlink(secret, userFolder / "sysconfig.ini");
             own(userFolder / "sysconfig.ini", test::kNobody);
             fs::create_symlink(userFolder / "sysconfig.ini", kIniFile);
         },
         false},
        {"into a folder an ordinary user owns",
         [&] {
             WriteFile(userFolder / "sysconfig.ini", before);
             fs::create_symlink(userFolder / "sysconfig.ini", kIniFile);
         },
         false},
        {"through a folder an ordinary user owns, by a relative way",
         [&] { fs::create_symlink("../user/../root-only/shadow", kIniFile); }, false},
        {"to a root file others may write",
         [&] {
             fs::permissions(rootFolder / "sysconfig.ini", fs::perms(0666));
             fs::create_symlink(rootFolder / "sysconfig.ini", kIniFile);
         },
         false},
        {"to a folder", [&] { fs::create_symlink(rootFolder, kIniFile); }, false},
        // A sticky folder that everyone may write (as /tmp): no one can swap
        // root's link there, but anyone may have made one of their own.
        {"through root's link in a sticky folder, to a root file", [&] { linkInStickyFolder(0); }, true},
        {"through an ordinary user's link in a sticky folder, to a root file",
         [&] { linkInStickyFolder(test::kNobody); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(userFolder);
        fs::remove_all(rootFolder);
        fs::remove(kIniFile);
        fs::create_directories(userFolder);
        fs::create_directories(rootFolder);
        fs::permissions(userFolder, fs::perms(0755));
        own(userFolder, test::kNobody);
        fs::permissions(rootFolder, fs::perms(0700));
        WriteFile(secret, secretBytes);
        fs::permissions(secret, fs::perms(0600));
        WriteFile(rootFolder / "sysconfig.ini", before);
        fs::permissions(rootFolder / "sysconfig.ini", fs::perms(0644));
        c.make();
        const auto userBefore = FolderEntries(userFolder), rootBefore = FolderEntries(rootFolder);

        const Outcome outcome = RunHelper(Request());

        EXPECT_TRUE(fs::is_symlink(kIniFile));
        EXPECT_EQ(ReadFile(secret), secretBytes);
        EXPECT_EQ(FolderEntries(userFolder), userBefore);
        EXPECT_EQ(FolderEntries(rootFolder), rootBefore);
        EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
        if (c.followed) {
            EXPECT_EQ(outcome.status, 0) << outcome.message;
            EXPECT_NE(ReadFile(rootFolder / "sysconfig.ini").find("password=" + kPassword), std::string::npos);
        } else {
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(FirstLine(outcome.message), "Unable to write to " + kIniFile.string() + "\n");
            EXPECT_NE(outcome.message.find(kIniFile.string() + ": "), std::string::npos) << outcome.message;
            EXPECT_NE(outcome.message.find("nothing was written"), std::string::npos) << outcome.message;
            if (fs::exists(userFolder / "sysconfig.ini") && !fs::is_symlink(userFolder / "sysconfig.ini")) {
                EXPECT_EQ(ReadFile(userFolder / "sysconfig.ini"), before);
            }
            EXPECT_EQ(ReadFile(rootFolder / "sysconfig.ini"), before);
        }
    }
}

// A link put in the file's place while the helper waits for the store's
// lock (held here as a saver would hold it, and as savers used to lock the
// folder): the helper does not write through it.
TEST_F(Helper, DoesNotWriteThroughALinkSwappedInDuringTheSave) {
    const fs::path userFolder = kRoot / "user", rootFolder = kRoot / "root-only";
    const fs::path secret = rootFolder / "shadow";
    const std::string secretBytes = "root:$6$hash:19000:0:99999:7:::\n";
    fs::create_directories(userFolder);
    fs::create_directories(rootFolder);
    ASSERT_EQ(::chown(userFolder.c_str(), test::kNobody, test::kNobody), 0);
    fs::permissions(rootFolder, fs::perms(0700));
    WriteFile(secret, secretBytes);
    fs::permissions(secret, fs::perms(0600));
    fs::create_symlink(secret, userFolder / "sysconfig.ini");
    WriteFile(kIniFile, before);

    // Not handed down to the helper, which would then hold them itself.
    const int folderLock = ::open(kSystemDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int storeLock =
        ::open((kSystemDir / ".sysconfig.ini.tolvex-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(folderLock, 0);
    ASSERT_GE(storeLock, 0);
    ASSERT_EQ(::flock(folderLock, LOCK_EX), 0);
    ASSERT_EQ(::flock(storeLock, LOCK_EX), 0);
    const pid_t helper = StartHelper(Request());
    ::usleep(500 * 1000); // it has found the file and waits for the lock
    fs::remove(kIniFile);
    fs::create_symlink(userFolder / "sysconfig.ini", kIniFile);
    ::close(storeLock);
    ::close(folderLock);
    const Outcome outcome = FinishHelper(helper);

    EXPECT_EQ(ReadFile(secret), secretBytes) << "written through the link";
    EXPECT_EQ(outcome.status, 2) << outcome.message;
    EXPECT_EQ(FirstLine(outcome.message), "Unable to write to " + kIniFile.string() + "\n");
    EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
    EXPECT_EQ(FolderEntries(rootFolder), std::vector<std::string>{"shadow"});
}

TEST_F(Helper, RefusesInputThatIsNotExactlyTheSixEntriesAndWritesNothing) {
    const std::string good = Request();
    const struct {
        const char* what;
        std::string input;
        std::string says;
    } cases[] = {
        {"nothing", "", "'server' is missing or out of place"},
        {"keys out of order", Line("data", "db") + Line("server", "srv") + good.substr(good.find("user=")),
         "'server' is missing or out of place"},
        {"a line missing", good.substr(0, good.find("loguser=")), "'loguser' is missing or out of place"},
        {"no line end at the end", good.substr(0, good.size() - 1), "'loguser' is missing or out of place"},
        {"a seventh line", good + Line("server", "srv"), "go on after the six lines"},
        {"a key twice", Line("server", "a") + good, "'data' is missing or out of place"},
        {"blanks around a key", " " + good, "'server' is missing or out of place"},
        {"a line feed in a value", Request("srv", "s3c\nret"), "'report' is missing or out of place"},
        {"a carriage return in a value", Request("srv", "s3c\rret"), "'password' holds a line break or NUL"},
        {"CRLF line ends", Line("server", "srv\r") + good.substr(good.find("data=")), "'server' holds a line break"},
        {"a NUL in a value", Request(std::string("sr\0v", 4)), "'server' holds a line break or NUL"},
        {"a lead byte without its trail byte", Request("srv\x81"), "'server' is not GBK text"},
        {"a byte GBK does not use",
         Request("\xFF"
                 "srv"),
         "'server' is not GBK text"},
        {"a trail byte GBK does not use", Request("\x81\x7F"), "'server' is not GBK text"},
        {"a login name other than test", Request("srv", kPassword, "admin"), "'loguser' is not 'test'"},
        {"more than 1 MiB", Request(std::string(kMaxRequestBytes, 's')), "larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(kIniFile, before);
        const Outcome outcome = RunHelper(c.input);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.message.find("s3c"), std::string::npos) << "the message quotes the password";
        EXPECT_EQ(ReadFile(kIniFile), before);
        EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
    }
}

TEST_F(Helper, RefusesToRunUnlessPkexecRanItAsRoot) {
    // The folder is open to everyone here: the refusal must come from the
    // helper, not from the file's permissions.
    fs::permissions(kSystemDir, fs::perms(0777));
    const struct {
        const char* what;
        RunAs as;
    } cases[] = {
        {"an ordinary user, PKEXEC_UID faked", {true, {"PKEXEC_UID=65534"}}},
        {"an ordinary user", {true, {}}},
        {"root, not through pkexec", {false, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(kIniFile, before);
        fs::permissions(kIniFile, fs::perms(0666));
        const Outcome outcome = RunHelper(Request(), c.as);
        EXPECT_EQ(outcome.status, 3);
        EXPECT_EQ(outcome.message, "This helper writes the system file only when run by pkexec\n");
        EXPECT_EQ(ReadFile(kIniFile), before);
        EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
    }
}

// Whether this process may raise a hard limit (CAP_SYS_RESOURCE): root may,
// except in a container that took the capability away.
bool MayRaiseHardLimits() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 24) & 1; // CAP_SYS_RESOURCE
    }
    return false;
}

// pkexec hands the caller's limits on. A file size limit of two blocks once
// killed the helper between its temporary file and the rename; too few
// descriptors or too little processor time could stop it as well. A soft
// limit the helper raises to its hard one; a hard one as far as root may,
// and where it may not, it refuses before writing anything.
TEST_F(Helper, LimitsItsCallerSetDoNotStopASaveHalfway) {
    // Longer than the file size limit together, so that the write would
    // cross it; each shorter than the longest value a profile read returns.
    const ConnectionSettings settings{std::string(1500, 's'), "db", "sa", kPassword, "/srv/" + std::string(1500, 'r')};
    constexpr rlim_t kNone = RLIM_INFINITY;
    const bool mayRaise = MayRaiseHardLimits();
    const struct {
        const char* what;
        std::vector<RunAs::Limit> limits;
        const char* unliftable; // what the helper names when it may not raise the hard limit
    } cases[] = {
        {"ulimit -S -f 2", {{RLIMIT_FSIZE, 2 * 1024, kNone}}, nullptr},
        {"ulimit -S -n 4: the loader's descriptor and no more", {{RLIMIT_NOFILE, 4, 4096}}, nullptr},
        {"ulimit -S -t 1 -v 20000", {{RLIMIT_CPU, 1, kNone}, {RLIMIT_AS, 20000 * 1024, kNone}}, nullptr},
        {"ulimit -f 2", {{RLIMIT_FSIZE, 2 * 1024, 2 * 1024}}, "file size (ulimit -f)"},
        {"ulimit -n 4", {{RLIMIT_NOFILE, 4, 4}}, "open files (ulimit -n)"},
        {"ulimit -t 1", {{RLIMIT_CPU, 1, 1}}, "processor time (ulimit -t)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(kIniFile, before);
        RunAs limited;
        limited.limits = c.limits;
        const Outcome outcome = RunHelper(EncodeIniRequest(settings), limited);
        if (c.unliftable && !mayRaise) {
            EXPECT_EQ(outcome.status, 2) << outcome.message;
            EXPECT_EQ(outcome.message,
                      "The helper could not lift the limit its caller set on " + std::string(c.unliftable) + "\n");
            EXPECT_EQ(ReadFile(kIniFile), before);
        } else {
            EXPECT_EQ(outcome.status, 0) << outcome.message;
            ::setenv("TOLVEX_SYSTEM_DIR", kSystemDir.c_str(), 1);
            EXPECT_EQ(LoadFromIniFile(), settings);
            ::unsetenv("TOLVEX_SYSTEM_DIR");
        }
        EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
    }
}

// Killed with SIGKILL after its temporary file was written and before the
// rename (strace kills it at its first fsync): the file is as it was, and
// what it left, its temporary file and the lock file, neither blocks nor
// outlives the next save.
TEST_F(Helper, WhatAKilledHelperLeftIsClearedByTheNextSave) {
    ASSERT_EQ(::access("/usr/bin/strace", X_OK), 0) << "strace is missing (scripts/setup.sh installs it)";
    WriteFile(kIniFile, before);
    RunAs killedAtFsync;
    killedAtFsync.wrapper = {"/usr/bin/strace",         "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:signal=KILL"};
    for (int killed = 0; killed < 2; ++killed) {
        const Outcome outcome = RunHelper(Request(), killedAtFsync);
        EXPECT_EQ(outcome.status, -SIGKILL) << outcome.message;
        EXPECT_EQ(ReadFile(kIniFile), before);
        // The one of the second attempt: the first one's was removed.
        std::vector<std::string> left = FolderEntries(kSystemDir);
        std::erase(left, ".sysconfig.ini.tolvex-lock");
        std::erase(left, "sysconfig.ini");
        EXPECT_EQ(FolderEntries(kSystemDir).size(), 3u) << "the file, a temporary file and the lock";
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind(".sysconfig.ini.tolvex-", 0), 0u) << left[0];
    }

    const Outcome outcome = RunHelper(Request());
    EXPECT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_NE(ReadFile(kIniFile).find("password=" + kPassword), std::string::npos);
    EXPECT_EQ(FolderEntries(kSystemDir), std::vector<std::string>{"sysconfig.ini"});
}

// It holds the password: a process of the same user (root) without the
// right to trace anyone cannot attach to it, as it could to an ordinary
// root process. Neither holds CAP_SYS_PTRACE, so that the kernel's rule on
// capabilities (a tracer must hold every one its target does) is met and
// only the dumpable flag decides.
TEST_F(Helper, CannotBeTracedByAnotherProcessOfItsUser) {
    // Held, so that the helper waits for the lock long enough to be tried.
    const int storeLock =
        ::open((kSystemDir / ".sysconfig.ini.tolvex-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(storeLock, 0);
    ASSERT_EQ(::flock(storeLock, LOCK_EX), 0);
    RunAs withoutPtrace;
    withoutPtrace.withoutPtrace = true;
    const pid_t helper = StartHelper(Request(), withoutPtrace);
    ::usleep(300 * 1000);
    // A child that keeps root's uid but gives up CAP_SYS_PTRACE: the kernel
    // then lets it attach only to a dumpable process.
    const pid_t tracer = ::fork();
    ASSERT_GE(tracer, 0);
    if (tracer == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) ::_exit(10);
        for (auto& set : data) {
            const unsigned mask = CAP_SYS_PTRACE < 32 ? 1u << CAP_SYS_PTRACE : 0;
            set.effective &= ~mask;
            set.permitted &= ~mask;
        }
        if (::syscall(SYS_capset, &header, data) != 0 || ::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0) != 0)
            ::_exit(11);
        if (::ptrace(PTRACE_ATTACH, helper, nullptr, nullptr) == 0) {
            // Attached: let it go on, as a debugger that only looked would.
            int stopped = 0;
            ::waitpid(helper, &stopped, __WALL);
            ::ptrace(PTRACE_DETACH, helper, nullptr, nullptr);
            ::_exit(0);
        }
        ::_exit(errno == EPERM ? 1 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tracer, &status, 0), tracer);
    ::close(storeLock);
    const Outcome outcome = FinishHelper(helper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: attached; above 1: the test's own failure";
    EXPECT_EQ(outcome.status, 0) << outcome.message;
}

TEST_F(Helper, AFileItCannotWriteIsReportedByItsPath) {
    fs::remove_all(kSystemDir); // its folder is gone
    const Outcome outcome = RunHelper(Request());
    EXPECT_EQ(outcome.status, 2);
    // The first line is what the window shows; the second, the system's reason.
    EXPECT_EQ(outcome.message, "Unable to write to " + kIniFile.string() + "\nopen " + kSystemDir.string() +
                                   ": No such file or directory\n");
}

} // namespace
} // namespace tolvex
