#include "platform/discovery/Datagrams.h"

#include "Error.h"
#include "platform/discovery/AddressText.h"
#include "platform/discovery/BrowserProtocol.h"
#include "platform/handles/win32/ScopedSocket.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace tolvex::platform::discovery {

using detail::Add;
using detail::Numeric;
using win32::ScopedSocket;

namespace {

// Winsock is started once, on first use, and left to the process's end.
void StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw Error("Winsock cannot be started");
}

} // namespace

struct DatagramSocket::Impl {
    ScopedSocket v4;
    ScopedSocket v6;
    // Read into once for every datagram: only what came is copied out, so a
    // flood of short datagrams costs no large allocation each.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kLargestAnswer + 1);
};

DatagramSocket::DatagramSocket() : impl_(std::make_unique<Impl>()) {
    StartWinsock();
    impl_->v4.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    impl_->v6.Reset(socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP));
    if (impl_->v4 == INVALID_SOCKET && impl_->v6 == INVALID_SOCKET) throw Error("No UDP socket can be opened");
    const BOOL on = TRUE;
    if (impl_->v4 != INVALID_SOCKET) {
        setsockopt(impl_->v4, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    }
    if (impl_->v6 != INVALID_SOCKET) {
        setsockopt(impl_->v6, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    // Room for a broadcast's burst of answers while the reader, which takes
    // only so many at a time, catches up; what overflows it is dropped there.
    const int room = 1 << 20;
    for (const SOCKET s : {impl_->v4.Get(), impl_->v6.Get()}) {
        if (s != INVALID_SOCKET)
            setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room), sizeof room);
    }
}

DatagramSocket::~DatagramSocket() = default;

bool DatagramSocket::Send(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1 && impl_->v4 != INVALID_SOCKET) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return sendto(impl_->v4, data, size, 0, reinterpret_cast<const sockaddr*>(&v4), sizeof v4) == size;
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1 && impl_->v6 != INVALID_SOCKET) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return sendto(impl_->v6, data, size, 0, reinterpret_cast<const sockaddr*>(&v6), sizeof v6) == size;
    }
    return false;
}

std::optional<Datagram> DatagramSocket::Receive(std::chrono::milliseconds wait) {
    fd_set readable;
    FD_ZERO(&readable);
    for (const SOCKET s : {impl_->v4.Get(), impl_->v6.Get()}) {
        if (s != INVALID_SOCKET) FD_SET(s, &readable);
    }
    const long ms = static_cast<long>(std::max<std::int64_t>(0, wait.count()));
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &timeout) <= 0) return std::nullopt;
    for (const SOCKET s : {impl_->v4.Get(), impl_->v6.Get()}) {
        if (s == INVALID_SOCKET || !FD_ISSET(s, &readable)) continue;
        sockaddr_storage from{};
        int length = sizeof from;
        const int got =
            recvfrom(s, reinterpret_cast<char*>(impl_->buffer.data()), static_cast<int>(impl_->buffer.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &length);
        // An error here is an ICMP answer to an earlier send (WSAECONNRESET)
        // or a datagram longer than any answer (WSAEMSGSIZE): nothing to read.
        if (got < 0) continue;
        Datagram datagram;
        datagram.bytes.assign(impl_->buffer.begin(), impl_->buffer.begin() + got);
        datagram.from = Numeric(reinterpret_cast<const sockaddr*>(&from), length);
        return datagram;
    }
    return std::nullopt;
}

std::vector<std::string> HostAddresses(const std::string& host) {
    StartWinsock();
    return detail::ResolvedAddresses(host);
}

std::vector<std::string> BroadcastAddresses() {
    std::vector<std::string> addresses{"255.255.255.255"};
    StartWinsock();
    const ScopedSocket probe(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (probe == INVALID_SOCKET) return addresses;
    INTERFACE_INFO interfaces[64];
    DWORD bytes = 0;
    const int listed =
        WSAIoctl(probe, SIO_GET_INTERFACE_LIST, nullptr, 0, interfaces, sizeof interfaces, &bytes, nullptr, nullptr);
    if (listed != 0) return addresses;
    for (DWORD i = 0; i < bytes / sizeof(INTERFACE_INFO); ++i) {
        const INTERFACE_INFO& item = interfaces[i];
        const ULONG flags = item.iiFlags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) continue;
        if (item.iiAddress.Address.sa_family != AF_INET) continue;
        // The list's own broadcast field is the limited address on every
        // system; the interface's is its address with the host bits set.
        sockaddr_in broadcast = item.iiAddress.AddressIn;
        broadcast.sin_addr.s_addr =
            item.iiAddress.AddressIn.sin_addr.s_addr | ~item.iiNetmask.AddressIn.sin_addr.s_addr;
        Add(addresses, Numeric(reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast));
    }
    return addresses;
}

} // namespace tolvex::platform::discovery
