#include "platform/dbconn/odbc/Prelogin.h"

#include <cstddef>

namespace tolvex::platform::odbc {

namespace {

constexpr std::uint8_t kPreloginType = 0x12;
constexpr std::uint8_t kTabularResultType = 0x04;
constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kVersionOption = 0x00;
constexpr std::uint8_t kEncryptionOption = 0x01;
constexpr std::uint8_t kTerminator = 0xFF;
constexpr std::uint8_t kEncryptOn = 0x01;

std::size_t BigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (static_cast<std::size_t>(bytes[at]) << 8) | bytes[at + 1];
}

} // namespace

std::vector<std::uint8_t> EncryptionPreloginPacket() {
    // Two option entries of five bytes and the terminator, then VERSION's
    // six bytes (a client's version, sub-build 0) and ENCRYPTION's one.
    const std::vector<std::uint8_t> payload = {
        kVersionOption, 0, 11, 0, 6, kEncryptionOption, 0, 17, 0, 1, kTerminator, 9, 0, 0, 0, 0, 0, kEncryptOn};
    const std::size_t length = kHeaderSize + payload.size();
    std::vector<std::uint8_t> packet;
    packet.reserve(length);
    for (const std::uint8_t byte : {kPreloginType, std::uint8_t{0x01} /* end of message */,
                                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF),
                                    std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{0}}) {
        packet.push_back(byte);
    }
    for (const std::uint8_t byte : payload) packet.push_back(byte);
    return packet;
}

std::optional<std::uint8_t> PreloginEncryption(const std::vector<std::uint8_t>& packet) {
    if (packet.size() < kHeaderSize || packet[0] != kTabularResultType) return std::nullopt;
    const std::size_t length = BigEndian16(packet, 2);
    if (length < kHeaderSize || length > packet.size()) return std::nullopt;
    const std::vector<std::uint8_t> payload(packet.begin() + kHeaderSize,
                                            packet.begin() + static_cast<std::ptrdiff_t>(length));
    for (std::size_t at = 0; at < payload.size() && payload[at] != kTerminator; at += 5) {
        if (at + 5 > payload.size()) return std::nullopt;
        const std::size_t offset = BigEndian16(payload, at + 1);
        const std::size_t size = BigEndian16(payload, at + 3);
        if (payload[at] == kEncryptionOption) {
            if (size < 1 || offset >= payload.size()) return std::nullopt;
            return payload[offset];
        }
    }
    return std::nullopt;
}

} // namespace tolvex::platform::odbc
