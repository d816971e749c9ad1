#include "platform/elevation/Elevation.h"
#include "platform/handles/posix/ScopedFd.h"
#include "platform/sysdir/SystemFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(TOLVEX_PKEXEC) || !defined(TOLVEX_HELPER_PROGRAM) || !defined(TOLVEX_HELPER_SYSTEM_DIR)
#error "TOLVEX_PKEXEC, TOLVEX_HELPER_PROGRAM and TOLVEX_HELPER_SYSTEM_DIR must be defined"
#endif

extern char** environ;

namespace tolvex::platform {

namespace {

// pkexec's own exit codes: the authorization dialog was dismissed (126), or
// authorization was refused, or could not be asked for (127). The helper
// never ends with either.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// More than any message of the helper; the rest is not kept.
constexpr std::size_t kMessageLimit = 4096;

// What of pkexec's words goes into the reason line: its messages are a line
// or two, and the rest is not worth a screen of log.
constexpr std::size_t kReasonLimit = 512;

std::string NotAsked(const std::string& why) { return "no administrator was asked: " + why; }

std::string Failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// pkexec's standard error as one line: its lines, each trimmed, joined by
// "; ", cut short (never inside a UTF-8 character) when too long. Any other
// control character is left for the reason line to show.
std::string OneLineOf(std::string_view text) {
    std::string joined;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += line;
    }
    if (joined.size() > kReasonLimit) {
        std::size_t cut = kReasonLimit;
        while (cut > 0 && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80) --cut;
        joined.resize(cut);
        joined += "...";
    }
    return joined;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Feeds `input` to the child and collects its standard error until it
// closes it. The input goes through a socket so that a child that ends
// without reading it (authorization refused) gives an error, not SIGPIPE.
std::string Exchange(int inputFd, int errorFd, std::string_view input) {
    std::string message;
    bool writing = true;
    if (input.empty()) {
        ::shutdown(inputFd, SHUT_WR);
        writing = false;
    }
    for (;;) {
        pollfd fds[2] = {{errorFd, POLLIN, 0}, {writing ? inputFd : -1, POLLOUT, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return message;
        }
        if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::send(inputFd, input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || input.empty()) {
                ::shutdown(inputFd, SHUT_WR);
                writing = false;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[1024];
            const ssize_t n = ::read(errorFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return message;
            const std::size_t room = kMessageLimit - std::min(message.size(), kMessageLimit);
            message.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        }
    }
}

} // namespace

std::optional<AdministratorHelper> InstalledAdministratorHelper() {
    return AdministratorHelper{TOLVEX_HELPER_PROGRAM,
                               std::string(TOLVEX_HELPER_SYSTEM_DIR) + "/" + std::string(kSystemFileName)};
}

AdministratorRun RunAsAdministrator(const std::string& program, std::string_view input) {
    AdministratorRun run;
    // An administrator already has every right the helper would have; and
    // without pkexec or the helper there is no one to ask.
    if (::geteuid() == 0) {
        run.reason = NotAsked("the program runs as root already");
        return run;
    }
    if (::access(TOLVEX_PKEXEC, X_OK) != 0) {
        run.reason = NotAsked(Failure(TOLVEX_PKEXEC, errno));
        return run;
    }
    if (::access(program.c_str(), F_OK) != 0) {
        run.reason = NotAsked(Failure("the helper " + program, errno));
        return run;
    }

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        run.reason = NotAsked(Failure("socketpair", errno));
        return run;
    }
    posix::ScopedFd ours(sockets[0]), theirs(sockets[1]);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.reason = NotAsked(Failure("pipe", errno));
        return run;
    }
    posix::ScopedFd errorRead(pipeFds[0]), errorWrite(pipeFds[1]);

    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), theirs.Get(), STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), errorWrite.Get(), STDERR_FILENO);
    // The environment is passed on as it is: pkexec keeps only what is safe
    // and finds the desktop's authentication agent by the session. The
    // internal text agent stays off: it would prompt on a terminal that the
    // operator may not be watching.
    std::string pkexec = TOLVEX_PKEXEC, disableTextAgent = "--disable-internal-agent", helper = program;
    char* argv[] = {pkexec.data(), disableTextAgent.data(), helper.data(), nullptr};
    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, pkexec.c_str(), actions.get(), nullptr, argv, environ); error != 0) {
        run.reason = NotAsked(Failure("start " + pkexec, error));
        return run;
    }
    theirs.Reset();
    errorWrite.Reset();

    run.message = Exchange(ours.Get(), errorRead.Get(), input);
    ours.Reset();
    const int status = WaitFor(pid);
    if (status < 0 || !WIFEXITED(status)) {
        // Killed before it was done: the store's all-or-nothing write left
        // the file as it was, as after a refusal.
        run.outcome = AdministratorRun::Outcome::NotAuthorized;
        run.message.clear();
        run.reason = status < 0 ? Failure("wait for pkexec", errno)
                                : "pkexec or the helper was killed by signal " + std::to_string(WTERMSIG(status)) +
                                      " (" + ::strsignal(WTERMSIG(status)) + ") before it was done";
        return run;
    }
    run.status = WEXITSTATUS(status);
    if (run.status == kPkexecDismissed || run.status == kPkexecNotAuthorized) {
        // pkexec's own words, not the helper's: why no administrator agreed.
        run.outcome = AdministratorRun::Outcome::NotAuthorized;
        const std::string said = OneLineOf(run.message);
        run.reason = "pkexec (exit " + std::to_string(run.status) + "): " + (said.empty() ? "it said nothing" : said);
        run.message.clear();
        return run;
    }
    run.outcome = AdministratorRun::Outcome::Finished;
    return run;
}

} // namespace tolvex::platform
