#pragma once
// The per-user hive of the tests: XDG_CONFIG_HOME pointed into a temporary
// folder; and a forked child, optionally without root's rights, for
// refusals that root would not see.
#include "support/Child.h"
#include "support/OrdinaryUser.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

struct UserHive {
    TempFolder root;
    ScopedEnv configHome{"XDG_CONFIG_HOME", root / "config"};

    std::filesystem::path Folder() const { return root.path() / "config" / "tolvex"; }
    std::filesystem::path File() const { return Folder() / "HKEY_CURRENT_USER.reg"; }
    std::string Read() const { return ReadBytes(File()); }
    void Write(const std::string& text) const { WriteBytes(File(), text); }
};

// Runs `body` in a forked child and returns its text ("crashed" when it did
// not end normally). With `asNobody`, a child of root first becomes uid and
// gid 65534, so that file modes bind it; other users are bound already.
inline std::string InChild(const std::function<std::string()>& body, bool asNobody = false) {
    const ChildOutcome outcome = RunInChild([&]() -> std::string {
        if (asNobody && IsRoot() && !BecomeNobody()) return "could not drop root's rights";
        try {
            return body();
        } catch (const std::exception& error) {
            return error.what();
        }
    });
    return outcome.Ended() ? outcome.text : "crashed";
}

inline void Check(int rc) {
    if (rc != 0) throw std::system_error(errno, std::generic_category(), "preparing a refusal");
}

// Makes `target` (a file or folder) one the child of InChild(..., true) may
// read but not write, and everything else under `tree` its own. Undone by
// the returned function, so the temporary folder can be removed.
inline std::function<void()> DenyWriting(const std::filesystem::path& tree, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const bool folder = fs::is_directory(target);
    if (::geteuid() == 0) {
        // Root: hand the tree to the child's user, keep the target root's.
        Check(::chown(tree.c_str(), kNobody, kNobody));
        for (const auto& entry : fs::recursive_directory_iterator(tree)) {
            Check(::chown(entry.path().c_str(), kNobody, kNobody));
        }
        Check(::chown(target.c_str(), 0, 0));
        Check(::chmod(target.c_str(), folder ? 0755 : 0644));
        return [] {};
    }
    Check(::chmod(target.c_str(), folder ? 0555 : 0444));
    return [target, folder] { Check(::chmod(target.c_str(), folder ? 0700 : 0600)); };
}

} // namespace tolvex::test
