#pragma once
// Helpers for the tests of the profile-file layer and the INI store:
// whole-file reads and writes, and a forked child that runs a step as
// another process (to race, or as an unprivileged user).
#include "support/Child.h"
#include "support/OrdinaryUser.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

// The file's bytes; nothing when it does not exist.
inline std::optional<std::string> Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `step` in a forked child and returns what it returned, or "error: "
// and the text of what it raised. With `asNobody` the child first drops to
// uid and gid 65534 (the caller must be root). `prepare` runs first in the
// child, for limits that must not touch the test process.
inline std::string InChild(const std::function<std::string()>& step, bool asNobody = false,
                           const std::function<void()>& prepare = {}) {
    const ChildOutcome outcome = RunInChild([&]() -> std::string {
        try {
            if (asNobody && !BecomeNobody()) return "error: cannot drop privileges";
            if (prepare) prepare();
            return step();
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    });
    return outcome.Ended() ? outcome.text : "error: the child process failed";
}

} // namespace tolvex::test
