#pragma once
// Runs a step in a forked child process, for tests that race, crash or drop
// rights without touching the test runner.
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

struct ChildOutcome {
    std::string text; // what the step returned
    int status = 0;   // as waitpid gives it
    bool Ended() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// `step` runs in the child alone, so it may drop rights or set limits; it
// catches what it raises (a step that throws ends the child with status 1).
inline ChildOutcome RunInChild(const std::function<std::string()>& step) {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        try {
            text = step();
        } catch (...) {
            ::_exit(1);
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0); // never back into the test runner
    }
    ::close(channel[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        outcome.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    while (::waitpid(child, &outcome.status, 0) < 0 && errno == EINTR) {}
    return outcome;
}

} // namespace tolvex::test
