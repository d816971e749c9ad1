// Winsock's headers first: <windows.h> (through the ODBC headers) must
// follow them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/dbconn/odbc/DriverPlatform.h"
#include "platform/dbconn/odbc/TdsPackets.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace tolvex::platform::odbc {

namespace {

using Clock = std::chrono::steady_clock;

// Time left until `end`, split for select: 1,500,000 microseconds become {1, 500000}. A moment
// already past gives {0, 0}, which makes select look once and return at once, where a negative
// time would be refused.
timeval Left(Clock::time_point end) {
    const auto left =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count());
    return timeval{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

// Waits until the socket can be written (or read); false at the end.
bool Wait(SOCKET socket, bool write, Clock::time_point end) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval time = Left(end);
    // Winsock ignores the first argument. It reports a failed non-blocking connect in the third
    // set, not the write set, so without `failed` a refused connection would look the same as a
    // timeout only after the whole wait.
    const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &time);
    return ready > 0 && FD_ISSET(socket, &set) && !FD_ISSET(socket, &failed);
}

// Tries the addresses in the resolver's order, all against the one `end`, and returns the first
// socket that connects. That socket stays non-blocking, which SendAll and ReceiveUpTo count on,
// and the caller must close it.
SOCKET ConnectTo(const ADDRINFOW* addresses, Clock::time_point end) {
    for (const ADDRINFOW* at = addresses; at != nullptr; at = at->ai_next) {
        const SOCKET socket = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (socket == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        ioctlsocket(socket, FIONBIO, &nonBlocking);
        const int rc = connect(socket, at->ai_addr, static_cast<int>(at->ai_addrlen));
        // A non-blocking connect normally reports WSAEWOULDBLOCK while under way; the socket
        // turning writable means it went through.
        if (rc == 0 || (WSAGetLastError() == WSAEWOULDBLOCK && Wait(socket, true, end))) return socket;
        closesocket(socket);
    }
    return INVALID_SOCKET;
}

// send may take only part of the bytes, so `sent` marks where the next call resumes. A full send
// buffer waits for room until `end`; another error gives false.
bool SendAll(SOCKET socket, const std::vector<std::uint8_t>& bytes, Clock::time_point end) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n =
            send(socket, reinterpret_cast<const char*>(bytes.data() + sent), static_cast<int>(bytes.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK || !Wait(socket, true, end)) return false;
    }
    return true;
}

// `size` is the total `bytes` should reach, counting what it already holds: with 3 bytes in it and
// a size of 8, at most 5 more are read, and later data stays in the socket. On false, whatever
// arrived before the failure remains in `bytes`.
bool ReceiveUpTo(SOCKET socket, std::vector<std::uint8_t>& bytes, std::size_t size, Clock::time_point end) {
    while (bytes.size() < size) {
        if (!Wait(socket, false, end)) return false;
        char buffer[4096];
        const int n = recv(socket, buffer, static_cast<int>(std::min(sizeof buffer, size - bytes.size())), 0);
        if (n <= 0) {
            // Zero means the peer closed its side, so the missing bytes can no longer come; only
            // WSAEWOULDBLOCK is worth another wait.
            if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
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
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return {};
    // One deadline covers connecting, sending and receiving, and the time spent resolving the name
    // counts against it.
    const Clock::time_point end = Clock::now() + budget;
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units carry over one for one.
    const std::wstring name = host.empty() ? L"127.0.0.1" : std::wstring(host.begin(), host.end());
    const std::wstring service = std::to_wstring(port);
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* addresses = nullptr;
    if (GetAddrInfoW(name.c_str(), service.c_str(), &hints, &addresses) != 0) return {};
    const SOCKET socket = ConnectTo(addresses, end);
    FreeAddrInfoW(addresses);
    if (socket == INVALID_SOCKET) return {};
    std::vector<std::vector<std::uint8_t>> answers = ExchangePackets(
        requests, [&](const std::vector<std::uint8_t>& bytes) { return SendAll(socket, bytes, end); },
        [&](std::vector<std::uint8_t>& bytes, std::size_t size) { return ReceiveUpTo(socket, bytes, size, end); });
    closesocket(socket);
    return answers;
}

} // namespace tolvex::platform::odbc
