/*
 * Carries the probe's packets over a TCP socket. ExchangeTdsPackets resolves the host, connects,
 * and hands SendAll and ReceiveUpTo to ExchangePackets as callbacks bound to that socket. The
 * socket does not block: its waits are polls that run to one shared end time, so a slow step
 * leaves less for the later ones. A failed lookup or connection gives an empty list, and a later
 * failure keeps the answers already received.
 */
#include "platform/dbconn/odbc/DriverPlatform.h"
#include "platform/dbconn/odbc/TdsPackets.h"

#include "platform/codepage/Codepage.h"
#include "platform/handles/posix/ScopedFd.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tolvex::platform::odbc {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take that as waiting without limit. At 0 it still reports a
// socket that is ready now.
int MillisecondsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A socket connected to one of the addresses, or none.
posix::ScopedFd ConnectTo(const addrinfo* addresses, Clock::time_point end) {
    for (const addrinfo* at = addresses; at != nullptr; at = at->ai_next) {
        posix::ScopedFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
        if (fd.Get() < 0) continue;
        if (::connect(fd.Get(), at->ai_addr, at->ai_addrlen) == 0) return fd;
        if (errno == EINPROGRESS) {
            pollfd wait{fd.Get(), POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            // Otherwise the next address is tried.
            if (::poll(&wait, 1, MillisecondsLeft(end)) == 1 &&
                ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                return fd;
            }
        }
    }
    return {};
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point end) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, a connection closed by the server would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, MillisecondsLeft(end)) != 1) return false;
    }
    return true;
}

// Reads until `bytes` holds `size` bytes.
bool ReceiveUpTo(int fd, std::vector<std::uint8_t>& bytes, std::size_t size, Clock::time_point end) {
    while (bytes.size() < size) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, MillisecondsLeft(end)) != 1) return false;
        std::uint8_t buffer[4096];
        // Asks for no more than is missing: with 3 of 8 bytes held, it asks for 5. What follows
        // stays in the socket for the next call.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
        // Zero means that the server closed the connection before `size` was reached, which counts
        // as a failure.
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return true;
}

} // namespace

std::vector<std::vector<std::uint8_t>> ExchangeTdsPackets(const std::u16string& host, std::uint16_t port,
                                                          const std::vector<std::vector<std::uint8_t>>& requests,
                                                          std::chrono::milliseconds budget) {
    // Taken before the lookup, so the time spent on the name counts against the budget.
    const Clock::time_point end = Clock::now() + budget;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string name = host.empty() ? "127.0.0.1" : Utf16ToUtf8(host);
    if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) return {};
    const posix::ScopedFd socket = ConnectTo(addresses, end);
    ::freeaddrinfo(addresses);
    // `socket` keeps ownership and must outlive the exchange, as both callbacks use the bare
    // descriptor.
    const int fd = socket.Get();
    if (fd < 0) return {};
    return ExchangePackets(
        requests, [&](const std::vector<std::uint8_t>& bytes) { return SendAll(fd, bytes, end); },
        [&](std::vector<std::uint8_t>& bytes, std::size_t size) { return ReceiveUpTo(fd, bytes, size, end); });
}

} // namespace tolvex::platform::odbc
