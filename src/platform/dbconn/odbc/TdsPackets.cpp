/*
 * Sends the requests one at a time through the caller's two callbacks and keeps one answering
 * packet for each, ending at the first exchange that fails.
 */
#include "platform/dbconn/odbc/TdsPackets.h"

namespace tolvex::platform::odbc {

namespace {

constexpr std::size_t kHeaderSize = 8;

} // namespace

std::vector<std::vector<std::uint8_t>> ExchangePackets(const std::vector<std::vector<std::uint8_t>>& requests,
                                                       const SendBytes& send, const ReceiveBytes& receive) {
    std::vector<std::vector<std::uint8_t>> answers;
    for (const std::vector<std::uint8_t>& request : requests) {
        std::vector<std::uint8_t> packet;
        bool whole = send(request) && receive(packet, kHeaderSize);
        if (whole) {
            // Big-endian and header included: bytes 0x01 0x2C give 300, so the second receive tops
            // the 8 bytes up to 300.
            const std::size_t length = (static_cast<std::size_t>(packet[2]) << 8) | packet[3];
            whole = length >= kHeaderSize && receive(packet, length);
        }
        if (!whole) break;
        answers.push_back(std::move(packet));
    }
    return answers;
}

} // namespace tolvex::platform::odbc
