#pragma once
// The first message of a TDS connection (PRELOGIN, MS-TDS 2.2.6.5), as far
// as is needed to ask a server whether it can encrypt: when a driver that
// requires encryption fails without saying why, this is how the attempt
// learns that the server offered none. No login follows it.
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvex::platform::odbc {

// The ENCRYPTION option's value by which a server says it cannot encrypt.
inline constexpr std::uint8_t kEncryptNotSupported = 0x02;

// A whole PRELOGIN packet (header included) with VERSION and ENCRYPTION
// asking for encryption, as a client requiring it sends.
std::vector<std::uint8_t> EncryptionPreloginPacket();

// The ENCRYPTION option of a server's answer (a whole packet, header
// included); none when the packet is not a PRELOGIN answer or lacks it.
std::optional<std::uint8_t> PreloginEncryption(const std::vector<std::uint8_t>& packet);

} // namespace tolvex::platform::odbc
