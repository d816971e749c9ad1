#pragma once
// Helpers for the tests of the profile-file layer and the INI store:
// whole-file reads and writes, and a forked child that runs a step as
// another process (to race, or as an unprivileged user).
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
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            if (asNobody && !BecomeNobody()) {
                result = "error: cannot drop privileges";
            } else {
                if (prepare) prepare();
                result = step();
            }
        } catch (const std::exception& error) {
            result = std::string("error: ") + error.what();
        }
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0); // never back into the test runner
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "error: the child process failed";
    return result;
}

} // namespace tolvex::test
