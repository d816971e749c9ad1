// The window's stores at a symbolic link in a sticky folder (as /tmp is:
// everyone may add entries, and only an entry's owner may replace it),
// pointing at the operator's own file. The folder cannot be changed behind
// the operator's back, so what decides is who made the link: the operator or
// root, and the save goes through it; anyone else, and the save is refused
// and nothing is written anywhere. The operator is uid 65534, the other user
// uid 65533; both only exist here as owners of files.
#include "Processes.h"
#include "StoreFiles.h"
#include "support/OrdinaryUser.h"

#include "Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace tolvex::faults {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kAnotherUser = 65533;

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Link : public ::testing::TestWithParam<Store> {};

TEST_P(Link, InAStickyFolderIsFollowedOnlyWhenTheOperatorOrRootMadeIt) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root to act as the operator and to give a link to another user";
    const Store store = GetParam();
    const struct {
        const char* what;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"the operator's own link", test::kNobody, true},
        {"root's link", 0, true},
        {"another user's link", kAnotherUser, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder root;
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        StoreFiles files(store, root.path());
        files.Seed(10);
        // The operator's file in the operator's own folder; at the store's
        // name, in a sticky folder of root's that everyone may write, a link
        // to it.
        const fs::path own = root.path() / "operator", real = own / files.File().filename();
        fs::create_directories(own);
        fs::rename(files.File(), real);
        ASSERT_EQ(::chown(own.c_str(), test::kNobody, test::kNobody), 0);
        ASSERT_EQ(::chown(real.c_str(), test::kNobody, test::kNobody), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
        if (store == Store::Registry) {
            ASSERT_EQ(::chmod(files.Folder().parent_path().c_str(), 0755), 0);
        }
        ASSERT_EQ(::chmod(files.Folder().c_str(), 01777), 0);
        fs::create_symlink(real, files.File());
        ASSERT_EQ(::lchown(files.File().c_str(), c.linkOwner, c.linkOwner), 0);
        const std::vector<std::string> stickyBefore = Entries(files.Folder()), ownBefore = Entries(own);

        const std::string result = InChild(test::DropRootToNobody, [&files] {
            try {
                files.Save({1, 1});
            } catch (const Error& error) {
                return std::string(error.what()) + " | " + error.Cause();
            }
            return std::string("saved");
        });

        EXPECT_TRUE(fs::is_symlink(files.File()));
        EXPECT_EQ(Entries(files.Folder()), stickyBefore);
        EXPECT_EQ(Entries(own), ownBefore);
        if (c.followed) {
            EXPECT_EQ(result, "saved");
            EXPECT_TRUE(test::ReadBytes(real) == files.Expected({1, 1}))
                << "the save did not land in the operator's file";
        } else {
            const std::string expected = store == Store::Ini ? "Unable to write to " + files.File().string()
                                                             : "Failed to create key \\Software\\Tolvex";
            EXPECT_EQ(result.substr(0, result.find(" | ")), expected);
            EXPECT_NE(result.find("the symbolic link " + files.File().string() + " belongs to someone else"),
                      std::string::npos)
                << result;
            EXPECT_TRUE(test::ReadBytes(real) == files.Seeded()) << "the operator's file changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Link, ::testing::Values(Store::Ini, Store::Registry),
                         [](const auto& info) { return std::string(Name(info.param)); });

} // namespace
} // namespace tolvex::faults
