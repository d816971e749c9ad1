#pragma once
// Child processes for the fault tests: the saver started with its output in
// a pipe, and a forked child that runs one store operation under conditions
// of its own (another user, a file size limit) and reports what it raised.
#include "support/Child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvex::faults {

inline std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

// A started program whose standard output is read through a pipe.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    void Kill() { ::kill(pid_, SIGKILL); }

    // Waits until it has printed `count` lines; false when its output ended
    // before.
    bool AwaitLines(int count) {
        char c;
        while (count > 0) {
            const ssize_t n = ::read(out_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (c == '\n') --count;
        }
        return true;
    }

    // Everything it printed, up to the end of its output.
    std::string Output() { return ReadAll(out_); }

    // Its exit code, or -signal when a signal ended it.
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Whether it has ended, without waiting; its exit code in `code`.
    bool Ended(int& code) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Runs `body` in a forked child after `prepare`, and gives back the text
// `body` returned, or what went wrong. `prepare` returns an empty text, or
// why it could not set the child up.
inline std::string InChild(const std::function<std::string()>& prepare, const std::function<std::string()>& body) {
    const test::ChildOutcome outcome = test::RunInChild([&]() -> std::string {
        const std::string setup = prepare();
        if (!setup.empty()) return "setup failed: " + setup;
        try {
            return body();
        } catch (const std::exception& error) {
            return std::string("unexpected exception: ") + error.what();
        }
    });
    if (!WIFEXITED(outcome.status)) return "the child was killed by signal " + std::to_string(WTERMSIG(outcome.status));
    return outcome.text;
}

} // namespace tolvex::faults
