#pragma once
// What TLS a server accepts, asked the way a driver starts its handshake: a
// TLS ClientHello carried in a TDS PRELOGIN packet (after the pre-login
// exchange), and the first record of the answer read: the ServerHello's
// version or the alert that refuses the offer. Nothing is encrypted and no
// key is made: the exchange ends there. The drivers say no more of a failed
// handshake than that the connection ended, and a server that chooses TLS
// 1.3 makes them wait out their time-out: inside the pre-login packets they
// complete TLS 1.2 and older only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform::odbc {

// TLS versions as they travel: 0x0301 is TLS 1.0, 0x0304 TLS 1.3.
inline constexpr std::uint16_t kTls10 = 0x0301;
inline constexpr std::uint16_t kTls12 = 0x0303;
inline constexpr std::uint16_t kTls13 = 0x0304;

// A whole PRELOGIN packet (header included) whose payload is one TLS
// record holding a ClientHello that offers the versions from `lowest` to
// `highest` (TLS 1.0 to 1.3), with cipher suites for each. Offering TLS
// 1.3, it sends no key share, which a server answers with its request for
// one (a ServerHello naming TLS 1.3 all the same).
std::vector<std::uint8_t> TlsHelloPacket(std::uint16_t lowest, std::uint16_t highest);

struct TlsAnswer {
    enum class Kind { Hello, Alert };
    Kind kind = Kind::Hello;
    std::uint16_t version = 0; // Hello: the version the server chose
    std::uint8_t alert = 0;    // Alert: its description (70: protocol_version)
    bool operator==(const TlsAnswer&) const = default;
};

// The first TLS record of a server's answer (a whole TDS packet, header
// included, of type PRELOGIN or tabular result). None when it is neither a
// ServerHello nor an alert, or is cut short.
std::optional<TlsAnswer> ReadTlsAnswer(const std::vector<std::uint8_t>& packet);

// The cause, in words, when the answers show that the driver's handshake
// cannot succeed: `offered` answers the drivers' offer (TLS 1.0 to 1.3),
// `withoutTls13` (asked only when the server chose TLS 1.3) the same
// without TLS 1.3. None when the server chose a version the driver
// completes, or gave no answer this can read.
std::optional<std::string> TlsRefusal(const std::optional<TlsAnswer>& offered,
                                      const std::optional<TlsAnswer>& withoutTls13);

} // namespace tolvex::platform::odbc
