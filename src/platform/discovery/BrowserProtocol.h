#pragma once
// The SQL Server Browser's datagrams (UDP 1434): the two requests the
// server list sends and the answer both get. Bytes in, values out; nothing
// here touches the network.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex::platform::discovery {

inline constexpr std::uint16_t kBrowserPort = 1434;

// The broadcast request and the request to one host; each asks for every
// instance the receiving host runs.
std::vector<std::uint8_t> BroadcastRequest();
std::vector<std::uint8_t> UnicastRequest();

// One instance as a browser announces it. The texts are the answer's bytes
// (the server's code page): fit only for display until the operator picks
// one and it goes through the same checks as typed text.
struct BrowsedInstance {
    std::string serverName;
    std::string instanceName;
    bool clustered = false;
    std::string version;
    std::optional<std::uint16_t> tcpPort; // absent: the instance takes no TCP
    bool operator==(const BrowsedInstance&) const = default;
};

// A datagram is at most this long; a longer one was cut by the socket.
inline constexpr std::size_t kLargestAnswer = 3 + 65535;

// The instances of one answer, or nothing when it is not an answer exactly
// as the protocol has it (wrong type, a length that disagrees with the
// datagram, a record out of order, a value too long or empty, a bad port).
// An answer naming no instance gives an empty list.
std::optional<std::vector<BrowsedInstance>> ParseAnswer(std::span<const std::uint8_t> datagram);

} // namespace tolvex::platform::discovery
