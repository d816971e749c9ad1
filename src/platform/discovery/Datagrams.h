#pragma once
// UDP as the server list needs it: one socket per address family, sending
// to numeric addresses (broadcast ones included) and waiting a bounded time
// for what comes back. BSD sockets on POSIX, Winsock on Windows.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex::platform::discovery {

struct Datagram {
    std::string from; // the sender's numeric address
    std::vector<std::uint8_t> bytes;
};

class DatagramSocket {
public:
    // Raises Error when no socket at all can be had.
    DatagramSocket();
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // Sends to a numeric IPv4 or IPv6 address; false when it cannot go
    // there (no route, no such family here), which ends nothing else.
    bool Send(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes);
    // One datagram, waiting at most `wait`; nothing when none came. A
    // datagram longer than any answer can be comes back cut to that length
    // plus one, so that the parser refuses it.
    std::optional<Datagram> Receive(std::chrono::milliseconds wait);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every address HOST resolves to, numeric, IPv4 and IPv6 alike; empty when
// it resolves to none. May wait for the resolver.
std::vector<std::string> HostAddresses(const std::string& host);

// Where a broadcast goes: the limited broadcast address, then the
// broadcast address of each IPv4 interface that is up and not loopback.
std::vector<std::string> BroadcastAddresses();

} // namespace tolvex::platform::discovery
