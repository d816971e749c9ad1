#include "platform/discovery/Datagrams.h"

#include "Error.h"
#include "platform/discovery/AddressText.h"
#include "platform/discovery/BrowserProtocol.h"
#include "platform/handles/posix/ScopedFd.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tolvex::platform::discovery {

namespace {

using detail::Add;
using detail::Numeric;

constexpr int kReceiveBuffer = 1 << 20;

} // namespace

struct DatagramSocket::Impl {
    posix::ScopedFd v4;
    posix::ScopedFd v6;
    // Read into once for every datagram: only what came is copied out, so a
    // flood of short datagrams costs no large allocation each.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kLargestAnswer + 1);
};

DatagramSocket::DatagramSocket() : impl_(std::make_unique<Impl>()) {
    impl_->v4.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    impl_->v6.Reset(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (impl_->v4.Get() < 0 && impl_->v6.Get() < 0) throw Error("No UDP socket can be opened");
    if (impl_->v4.Get() >= 0) {
        const int on = 1;
        setsockopt(impl_->v4.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // Room for a broadcast's burst of answers while the reader, which takes
    // only so many at a time, catches up; the system caps it, and what
    // overflows it is dropped there.
    for (const int fd : {impl_->v4.Get(), impl_->v6.Get()}) {
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    }
    if (impl_->v6.Get() >= 0) {
        const int on = 1;
        setsockopt(impl_->v6.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
}

DatagramSocket::~DatagramSocket() = default;

bool DatagramSocket::Send(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1 && impl_->v4.Get() >= 0) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return sendto(impl_->v4.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&v4),
                      sizeof v4) == static_cast<ssize_t>(bytes.size());
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1 && impl_->v6.Get() >= 0) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return sendto(impl_->v6.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&v6),
                      sizeof v6) == static_cast<ssize_t>(bytes.size());
    }
    return false;
}

std::optional<Datagram> DatagramSocket::Receive(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{impl_->v4.Get(), POLLIN, 0}, {impl_->v6.Get(), POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, wait.count())));
    if (ready <= 0) return std::nullopt;
    for (const pollfd& fd : fds) {
        if (fd.fd < 0 || !(fd.revents & POLLIN)) continue;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(fd.fd, impl_->buffer.data(), impl_->buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) continue; // an ICMP error from an earlier send, or nothing after all
        Datagram datagram;
        datagram.bytes.assign(impl_->buffer.begin(), impl_->buffer.begin() + got);
        datagram.from = Numeric(reinterpret_cast<const sockaddr*>(&from), length);
        return datagram;
    }
    return std::nullopt;
}

std::vector<std::string> HostAddresses(const std::string& host) { return detail::ResolvedAddresses(host); }

std::vector<std::string> BroadcastAddresses() {
    std::vector<std::string> addresses{"255.255.255.255"};
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return addresses;
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        const bool wanted = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_BROADCAST) &&
                            !(i->ifa_flags & IFF_LOOPBACK) && i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                            i->ifa_broadaddr;
        if (!wanted) continue;
        Add(addresses, Numeric(i->ifa_broadaddr, sizeof(sockaddr_in)));
    }
    freeifaddrs(interfaces);
    return addresses;
}

} // namespace tolvex::platform::discovery
