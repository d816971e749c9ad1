#pragma once
// Running a step as an ordinary user: a process of root drops to uid and gid
// 65534, so that file modes bind it as they bind an operator.
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace tolvex::test {

inline constexpr uid_t kNobody = 65534;

inline bool IsRoot() { return ::geteuid() == 0; }

// This process becomes uid and gid 65534 with no other groups (root only);
// false when it could not.
inline bool BecomeNobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

// For a child process: root becomes uid 65534, any other user is bound by
// the file modes already. Returns what failed, or nothing.
inline std::string DropRootToNobody() {
    if (!IsRoot()) return {};
    return BecomeNobody() ? std::string() : "cannot become uid 65534";
}

} // namespace tolvex::test
