#pragma once
// What the sockets of both builds share: an address as numeric text, a list
// of addresses without repeats, and a host name's addresses. Only for the
// socket implementations in posix/ and win32/ (Winsock started first).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace tolvex::platform::discovery::detail {

// "192.0.2.7" or "2001:db8::7"; empty when the system cannot say it.
inline std::string Numeric(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return text;
}

// Adds `address` unless it is empty or listed already.
inline void Add(std::vector<std::string>& addresses, std::string address) {
    if (!address.empty() && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(std::move(address));
    }
}

// Every address that `host` resolves to, each once; none for an empty
// name or one that does not resolve.
inline std::vector<std::string> ResolvedAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next)
        Add(addresses, Numeric(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)));
    freeaddrinfo(found);
    return addresses;
}

} // namespace tolvex::platform::discovery::detail
