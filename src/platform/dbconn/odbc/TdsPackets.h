#pragma once
// The TDS packet framing the probes speak, apart from the sockets each
// platform opens: a request goes out whole, and the answer is the first
// packet back, as long as its header says (MS-TDS 2.2.3.1).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvex::platform::odbc {

// Sends all of `bytes`, or fails.
using SendBytes = std::function<bool(const std::vector<std::uint8_t>& bytes)>;
// Reads on until `bytes` holds `size` bytes, or fails.
using ReceiveBytes = std::function<bool(std::vector<std::uint8_t>& bytes, std::size_t size)>;

// Each request in turn and the packet answering it (header included, 64 KiB
// at most, as its length field allows); up to the first that fails.
std::vector<std::vector<std::uint8_t>> ExchangePackets(const std::vector<std::vector<std::uint8_t>>& requests,
                                                       const SendBytes& send, const ReceiveBytes& receive);

} // namespace tolvex::platform::odbc
