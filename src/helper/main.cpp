// tolvex-save-sysconfig: writes the six entries of sysconfig.ini for an
// operator who may not, run by pkexec once an administrator has agreed.
//
// It takes the entries on its standard input (command lines are visible to
// every user, and the password is among the entries), writes only the
// system file compiled into it, with the store code the window uses, and
// reads no environment variable that could send the write elsewhere.
// Exit status: 0 saved; 1 the input was refused; 2 the file could not be
// written; 3 not run by pkexec as root. One line on standard error says
// why; it never quotes a value. When the system gave a reason for a failed
// write, a second line holds it (the file and the reason), for the log.
//
// Whatever its caller set that could stop it halfway (limits on file size,
// processor time, memory, descriptors; a blocked signal) is lifted first,
// or it refuses to start: a write the helper began, it finishes or undoes.
// It cannot be dumped or traced by its caller: it holds the password.
//
// A file it creates is 0640, owner root and group tolvex (the system group
// of the programs and operators that may read it; the package makes it), or
// root's group where there is no such group.
#include "Error.h"
#include "platform/process/NonDumpable.h"
#include "platform/sysdir/SystemFile.h"
#include "settings/IniRequest.h"
#include "settings/IniStore.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

enum Status { kSaved = 0, kInputRefused = 1, kWriteFailed = 2, kNotThroughPkexec = 3 };

constexpr const char* kSystemGroup = "tolvex";

int Fail(Status status, const std::string& message, const std::string& cause = {}) {
    const std::string line = message + "\n" + (cause.empty() ? "" : cause + "\n");
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    return status;
}

// A caller may start us with standard descriptors closed; the file we open
// must not then become our "standard error".
void KeepStandardDescriptorsTaken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) std::_Exit(kWriteFailed);
        }
    }
}

// pkexec hands its caller's resource limits on, and a signal's default
// action kills: a file size limit of a few blocks killed a save between
// creating its temporary file and renaming it. Each limit that could stop
// the save is raised: to the hard limit, which anyone may, and past it as
// far as root with CAP_SYS_RESOURCE may. Returns what is still too low
// then (the helper refuses before it writes), or nullptr.
const char* LiftLimits() {
    struct Floor {
        int resource;
        rlim_t at_least; // RLIM_INFINITY: no limit at all
        const char* name;
    };
    constexpr rlim_t kMemory = 256 * 1024 * 1024;
    constexpr rlim_t kStack = 8 * 1024 * 1024;
    constexpr rlim_t kDescriptors = 1024;
    const Floor floors[] = {
        {RLIMIT_FSIZE, RLIM_INFINITY, "file size (ulimit -f)"},
        {RLIMIT_CPU, RLIM_INFINITY, "processor time (ulimit -t)"},
        {RLIMIT_AS, kMemory, "address space (ulimit -v)"},
        {RLIMIT_DATA, kMemory, "data size (ulimit -d)"},
        {RLIMIT_STACK, kStack, "stack size (ulimit -s)"},
        {RLIMIT_NOFILE, kDescriptors, "open files (ulimit -n)"},
    };
    for (const auto& floor : floors) {
        const auto enough = [&](rlim_t value) {
            return value == RLIM_INFINITY || (floor.at_least != RLIM_INFINITY && value >= floor.at_least);
        };
        rlimit limit{};
        if (::getrlimit(floor.resource, &limit) != 0) return floor.name;
        if (enough(limit.rlim_cur) && enough(limit.rlim_max)) continue;
        const rlimit wanted{enough(limit.rlim_cur) ? limit.rlim_cur : floor.at_least,
                            enough(limit.rlim_max) ? limit.rlim_max : floor.at_least};
        if (::setrlimit(floor.resource, &wanted) == 0) continue;
        const rlimit toHard{limit.rlim_max, limit.rlim_max};
        if (!enough(limit.rlim_max) || ::setrlimit(floor.resource, &toHard) != 0) return floor.name;
    }
    return nullptr;
}

// A write past a limit after all gives an error, which the store undoes and
// reports, rather than a kill. Signals the caller blocked are the caller's
// business; this helper wants the defaults.
void TakeDefaultSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Reads at most one byte past the limit: enough to tell that it was passed.
bool ReadRequest(std::string& request) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        request.append(buffer, static_cast<std::size_t>(n));
        if (request.size() > tolvex::kMaxRequestBytes) return true;
    }
}

} // namespace

int main() {
    tolvex::platform::MakeNonDumpable();
    KeepStandardDescriptorsTaken();
    // pkexec runs us as root, real and effective, and says for whom. Anyone
    // else (an ordinary user starting us directly) gets nothing written, even
    // where the file's own permissions would allow it.
    if (::getuid() != 0 || ::geteuid() != 0 || std::getenv("PKEXEC_UID") == nullptr) {
        return Fail(kNotThroughPkexec, "This helper writes the system file only when run by pkexec");
    }
    // Nothing below may be steered by what the caller left in the environment
    // (the code page conversion, for one, looks for its modules by it).
    ::clearenv();
    TakeDefaultSignals();
    if (const char* limit = LiftLimits()) {
        return Fail(kWriteFailed, "The helper could not lift the limit its caller set on " + std::string(limit));
    }
    // New files take the group of the process that makes them.
    if (const group* system = ::getgrnam(kSystemGroup); system && ::setegid(system->gr_gid) != 0) {
        return Fail(kWriteFailed, "The helper could not take the group " + std::string(kSystemGroup));
    }
    // A new group gives the system's default back for dumps and tracing.
    tolvex::platform::MakeNonDumpable();

    std::string request;
    if (!ReadRequest(request)) return Fail(kInputRefused, "The entries could not be read from standard input");
    tolvex::ConnectionSettings settings;
    try {
        settings = tolvex::DecodeIniRequest(request);
    } catch (const tolvex::Error& error) {
        return Fail(kInputRefused, error.what());
    }
    try {
        tolvex::SaveToIniFileAt(
            std::string(TOLVEX_HELPER_SYSTEM_DIR) + "/" + std::string(tolvex::platform::kSystemFileName), settings);
    } catch (const tolvex::Error& error) {
        return Fail(kWriteFailed, error.what(), error.Cause());
    }
    return kSaved;
}
