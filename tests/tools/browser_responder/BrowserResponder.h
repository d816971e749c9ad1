#pragma once
// Runs browser_responder for one test: started by the constructor, stopped by
// the destructor (its standard input, a pipe from here, ends; so it also
// ends when this process dies).
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvex::test {

class BrowserResponder {
public:
    explicit BrowserResponder(std::vector<std::string> arguments) {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
        child_ = fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            close(input[1]);
            close(output[0]);
            std::vector<char*> argv{const_cast<char*>(TOLVEX_BROWSER_RESPONDER_PATH)};
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        stdin_ = input[1];
        FILE* out = fdopen(output[0], "r");
        unsigned port = 0;
        const bool started = out && std::fscanf(out, "PORT %u", &port) == 1;
        if (out) std::fclose(out);
        if (!started) {
            Stop();
            throw std::runtime_error("browser_responder did not start");
        }
        port_ = static_cast<std::uint16_t>(port);
    }
    ~BrowserResponder() { Stop(); }
    BrowserResponder(const BrowserResponder&) = delete;
    BrowserResponder& operator=(const BrowserResponder&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Stop() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (child_ > 0) waitpid(child_, nullptr, 0);
        child_ = -1;
    }

    pid_t child_ = -1;
    int stdin_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace tolvex::test
