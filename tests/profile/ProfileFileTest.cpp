// The accessor over real files: when writes land, what a refused or failed
// write leaves behind, modes and owners, and savers racing each other.
#include "ScratchFiles.h"

#include "Error.h"
#include "platform/profile/ProfileFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvex::platform {
namespace {

using test::Contents;
using test::InChild;
using test::Put;
using test::TempFolder;

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link is described itself and not the file it points to. A failed call
// is recorded as a test failure and gives back a zeroed struct.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Lists hidden names too, so a leftover temporary file shows whatever it is called. The iterator's
// order is unspecified, hence the sort before lists are compared.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ProfileFileTest : public testing::Test {
protected:
    // Must be declared before path: members are initialised in this order, and path is built from
    // the folder.
    TempFolder folder;
    // Only a name at first. A test that needs an existing file creates it with Put.
    std::string path = folder / "sysconfig.ini";
};

TEST_F(ProfileFileTest, WritesLandTogetherAtFlushAndReadsSeeThemBefore) {
    ProfileFile ini(path);
    ini.WriteString("A", "k1", "s1");
    ini.WriteString("A", "k2", "s2");
    ini.WriteString("B", "k3", "s3");
    // The blanks are kept in the file but trimmed on reading, so this value reads as "s4" and is
    // saved as " s4 ".
    ini.WriteString("A", "k4", " s4 ");
    EXPECT_EQ(Contents(path), std::nullopt) << "written before Flush";
    // Found among the pending writes in another case, since there is no file yet to read from.
    EXPECT_EQ(ini.ReadString("a", "K4", "D"), "s4");
    EXPECT_EQ(ini.ReadString("B", "k9", "D"), "D");

    ini.Flush();
    EXPECT_EQ(Contents(path), "[A]\r\nk1=s1\r\nk2=s2\r\nk4= s4 \r\n[B]\r\nk3=s3\r\n");
    // A new accessor has no pending writes, so this value must come from the disk.
    EXPECT_EQ(ProfileFile(path).ReadString("A", "k2", ""), "s2");
}

TEST_F(ProfileFileTest, AccessorReleasedWithoutFlushWritesNothing) {
    const std::string before = "; keep\r\n[A]\r\nk1=old\r\n";
    Put(path, before);
    {
        // The inner scope destroys the accessor before the file is compared. One write would
        // change a line and the other add a section, so either would show.
        ProfileFile ini(path);
        ini.WriteString("A", "k1", "new");
        ini.WriteString("B", "k2", "new");
    }
    EXPECT_EQ(Contents(path), before);
}

TEST_F(ProfileFileTest, RefusedWriteNamesTheEntryAndIsNotKept) {
    ProfileFile ini(path);
    try {
        // If accepted, this value would end the password line and add a section [B] holding x=1.
        // The refusal comes from WriteString itself, not later from Flush.
        ini.WriteString("A", "password", "secret\r\n[B]\r\nx=1");
        FAIL() << "a value with a line break was accepted";
    } catch (const Error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("'password'"), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
    }
    // With the refused write dropped nothing is pending, and this Flush must not even create the
    // file.
    ini.Flush();
    EXPECT_EQ(Contents(path), std::nullopt);
}

TEST_F(ProfileFileTest, SaveKeepsEntriesAnotherSaverWroteMeanwhile) {
    Put(path, "[A]\r\na=1\r\n");
    ProfileFile first(path);
    // Reading first matters: saving from what was read here would drop the [B] that the second
    // accessor adds. Flush has to apply its writes to the file as it is by then.
    EXPECT_EQ(first.ReadString("A", "a", ""), "1"); // this accessor has read the file
    {
        ProfileFile second(path);
        second.WriteString("B", "b", "2");
        second.Flush();
    }
    first.WriteString("A", "c", "3");
    first.Flush();
    EXPECT_EQ(Contents(path), "[A]\r\na=1\r\nc=3\r\n[B]\r\nb=2\r\n");
}

TEST_F(ProfileFileTest, UnreadablePlaceReadsAsAbsent) {
    Put(folder / "plain", "[A]\r\nk=v\r\n");
    fs::create_directory(folder / "dir.ini");
    // Four ways to have nothing to read: no file, no folder, a plain file where a folder should
    // be, and a folder where the file should be.
    for (const std::string& place : {folder / "missing.ini", folder / "missing/sysconfig.ini",
                                     folder / "plain/sysconfig.ini", folder / "dir.ini"}) {
        EXPECT_EQ(ProfileFile(place).ReadString("A", "k", "fallback"), "fallback") << place;
    }
}

TEST_F(ProfileFileTest, RefusedSaveRaisesUnableToWriteWithTheFullPath) {
    Put(folder / "plain", "x");
    fs::create_directory(folder / "dir.ini");
    // A missing file in an existing folder is absent from this list, because there a save succeeds
    // by creating it.
    for (const std::string& place :
         {folder / "missing/sysconfig.ini", folder / "plain/sysconfig.ini", folder / "dir.ini"}) {
        ProfileFile ini(place);
        ini.WriteString("A", "k", "v");
        try {
            ini.Flush();
            ADD_FAILURE() << "saved into " << place;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + place);
            // No one's rights would help here: nothing may offer an administrator's.
            EXPECT_EQ(dynamic_cast<const PermissionDenied*>(&error), nullptr);
        }
    }
    // The failed saves must also leave alone what stood in their way.
    EXPECT_TRUE(fs::is_directory(folder / "dir.ini"));
    EXPECT_EQ(Contents(folder / "plain"), "x");
}

// Root passes every permission check, so refusals are provoked in a child
// that runs as an unprivileged user.
TEST_F(ProfileFileTest, SaveTheSystemRefusesLeavesTheOldFile) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root to act as another user";
    // Lets the unprivileged child pass through the scratch folder, so that a refusal comes from
    // the modes set below it.
    fs::permissions(folder.path(), fs::perms(0755));
    struct Case {
        const char* what;
        fs::perms folderMode;
        fs::perms fileMode;
    };
    // In the first case the file itself is writable, so the save must not fall back to overwriting
    // it in place. In the second both are writable, but a replacement would belong to the child,
    // and only root can give a file away.
    const Case cases[] = {
        {"folder the user may not write", fs::perms(0755), fs::perms(0666)},
        {"another user's file in a shared folder", fs::perms(0777), fs::perms(0666)},
        {"read-only file in a shared folder", fs::perms(0777), fs::perms(0444)},
    };
    const std::string before = "[A]\r\nk=old\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = folder.path() / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        const std::string file = (shared / "sysconfig.ini").string();
        Put(file, before);
        // Set explicitly, because the umask takes bits away from the mode a file is created with.
        fs::permissions(file, c.fileMode);
        fs::permissions(shared, c.folderMode);

        // The child reports by text, since an exception or a failed expectation there would not
        // reach this process. Errors of another type come back from InChild with the prefix
        // "error: ".
        const std::string result = InChild(
            [&] {
                ProfileFile ini(file);
                ini.WriteString("A", "k", "new");
                try {
                    ini.Flush();
                } catch (const PermissionDenied& denied) {
                    // The system's reason is kept for the log, naming the file's folder.
                    if (denied.Cause().find(shared.string()) == std::string::npos) return "no cause: " + denied.Cause();
                    return std::string("permission denied: ") + denied.what();
                }
                return std::string("saved");
            },
            true);

        EXPECT_EQ(result, "permission denied: Unable to write to " + file);
        EXPECT_EQ(Contents(file), before);
        // Still root's file, so the child has not put one of its own in its place.
        EXPECT_EQ(StatOf(file).st_uid, 0u);
        EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"sysconfig.ini"}) << "a temporary file was left";
    }
}

TEST_F(ProfileFileTest, FailureMidwayLeavesTheOldFileWhole) {
    const std::string before = "[A]\r\nk=old\r\n";
    Put(path, before);
    // The file-size limit makes the write fail part-way, as a full disk would.
    const std::string result = InChild(
        [&] {
            ProfileFile ini(path);
            // 65536 bytes against a limit of 4096, so the write cannot complete.
            ini.WriteString("A", "k", std::string(64 * 1024, 'v'));
            ini.Flush();
            return std::string("saved");
        },
        false,
        [] {
            // By default this signal would end the child at the limit. Ignored, it lets the write
            // fail with an error that Flush can report.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(result, "error: Unable to write to " + path);
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"sysconfig.ini"}) << "a temporary file was left";
}

// It may hold a password: its owner and group read it, no one else.
TEST_F(ProfileFileTest, NewFileIsForItsOwnerAndGroupAloneWhateverTheUmask) {
    // The two extremes: 077 would cut 0640 down to 0600, and 000 takes nothing away. The variable
    // hides the function of the same name, hence ::umask.
    for (const mode_t umask : {077, 000}) {
        // Each round needs a new file, as an existing one keeps its mode. Removing a file that is
        // not there is no error.
        fs::remove(path);
        const mode_t saved = ::umask(umask);
        ProfileFile ini(path);
        ini.WriteString("A", "k", "v");
        ini.Flush();
        ::umask(saved);
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u) << "umask " << umask;
        EXPECT_EQ(StatOf(path).st_gid, ::getegid()) << "the creator's group";
    }
}

TEST_F(ProfileFileTest, ExistingFileKeepsItsModeAndOwner) {
    Put(path, "[A]\r\nk=old\r\n");
    ::chmod(path.c_str(), 0644); // the administrator's choice, not what a new file gets
    const bool root = test::IsRoot();
    if (root) {
        // Giving the file to another user makes the owner checks count: a replacement made by root
        // would otherwise belong to root. Without root the owner is the current user anyway.
        ASSERT_EQ(::chown(path.c_str(), test::kNobody, test::kNobody), 0);
    }
    const struct stat before = StatOf(path);

    ProfileFile ini(path);
    ini.WriteString("A", "k", "new");
    ini.Flush();

    const struct stat after = StatOf(path);
    // A new inode shows the file was replaced. Had it been rewritten in place, its mode and owner
    // would have stayed by themselves.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Contents(path), "[A]\r\nk=new\r\n");
}

TEST_F(ProfileFileTest, SymbolicLinkStaysALink) {
    const std::string real = folder / "real.ini";
    Put(real, "[A]\r\nk=old\r\n");
    // The target is relative and resolves from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real.ini", path);

    ProfileFile ini(path);
    ini.WriteString("A", "k", "new");
    ini.Flush();

    // Replacing the file at the link's path would have turned the link into a plain file and left
    // real.ini old.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(Contents(real), "[A]\r\nk=new\r\n");
}

TEST_F(ProfileFileTest, TwoProcessesSavingAtOnceLoseNothing) {
    constexpr int kRounds = 150;
    auto saver = [&](const std::string& section) {
        const pid_t child = ::fork();
        if (child == 0) {
            int status = 0;
            // Nothing may escape into the child's copy of the test runner, so each exception
            // becomes exit status 1.
            try {
                for (int i = 0; i < kRounds; ++i) {
                    // A new accessor each round, so each process reads, changes and saves the file
                    // 150 times.
                    ProfileFile ini(path);
                    ini.WriteString(section, "k" + std::to_string(i), std::to_string(i));
                    ini.Flush();
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        return child;
    };
    // Both children are started before either is waited for; otherwise they would save one after
    // the other and never race.
    const pid_t first = saver("First");
    const pid_t second = saver("Second");
    for (pid_t child : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saver failed";
    }

    const ProfileFile ini(path);
    int lost = 0;
    for (const char* section : {"First", "Second"}) {
        for (int i = 0; i < kRounds; ++i) {
            // The fallback "lost" can never equal a number's text, so a missing entry counts just
            // like a wrong one, over 300 entries in all.
            if (ini.ReadString(section, "k" + std::to_string(i), "lost") != std::to_string(i)) ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
}

} // namespace
} // namespace tolvex::platform
