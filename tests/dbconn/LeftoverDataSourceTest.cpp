// A process killed while an attempt was inside the driver leaves its data
// source folder behind; the next process of the same user removes it, and
// nothing else: not a live process's folder, not a link, not another
// user's folder, not a file this code did not write.
#include "platform/dbconn/posix/PrivateDataSource.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tolvex::platform::odbc {
namespace {

namespace fs = std::filesystem;

// The id of a process that has just ended.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void Put(const fs::path& file) { std::ofstream(file) << "[Tolvex-x]\nServer = db1\n"; }

TEST(LeftoverDataSource, OnlyAFolderOfOursWhoseProcessIsGoneIsRemoved) {
    const test::TempFolder scratch;
    const fs::path base = scratch.path();
    const std::string dead = std::to_string(DeadProcess());
    const auto folder = [&](const std::string& name) {
        fs::create_directory(base / name);
        Put(base / name / "odbc.ini");
        return base / name;
    };
    const fs::path left = folder("tolvex-odbc-" + dead + "-aa");
    Put(left / "odbc.ini.3.new");
    const fs::path withOther = folder("tolvex-odbc-" + dead + "-bb");
    std::ofstream(withOther / "notes.txt") << "not ours";
    const fs::path mine = folder("tolvex-odbc-" + std::to_string(::getpid()) + "-cc");
    const fs::path living = folder("tolvex-odbc-1-dd"); // init never ends
    const fs::path unrelated = folder("other-" + dead + "-ee");
    const fs::path noPid = folder("tolvex-odbc-0123456789abcdef");
    const fs::path target = folder("target");
    fs::create_directory_symlink(target, base / ("tolvex-odbc-" + dead + "-ff"));
    fs::path foreign;
    if (::geteuid() == 0) {
        foreign = folder("tolvex-odbc-" + dead + "-gg");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    PrivateDataSource::RemoveLeftovers(base.string());

    EXPECT_FALSE(fs::exists(left)) << "the dead process's folder stayed";
    EXPECT_FALSE(fs::exists(withOther / "odbc.ini"));
    EXPECT_TRUE(fs::exists(withOther / "notes.txt")) << "a file this code did not write was removed";
    for (const fs::path& kept : {mine, living, unrelated, noPid, target}) {
        EXPECT_TRUE(fs::exists(kept / "odbc.ini")) << kept;
    }
    EXPECT_TRUE(fs::is_symlink(base / ("tolvex-odbc-" + dead + "-ff"))) << "a link was followed or removed";
    if (!foreign.empty()) {
        EXPECT_TRUE(fs::exists(foreign / "odbc.ini")) << "another user's folder was touched";
    }
}

} // namespace
} // namespace tolvex::platform::odbc
