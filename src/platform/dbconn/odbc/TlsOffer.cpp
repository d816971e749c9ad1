/*
 * Builds a ClientHello byte by byte and reads the single record that comes back, to put a failed
 * handshake into words. TlsHelloPacket works from the inside out, since each layer's length stands
 * before its content: extensions, hello, TLS record, TDS packet. ReadTlsAnswer peels the same
 * layers off an answer, narrowing the end it may read to at each one. TlsRefusal then compares one
 * or two such answers. They share no state, so the caller carries the packets between them.
 */
#include "platform/dbconn/odbc/TlsOffer.h"

#include <cstddef>

namespace tolvex::platform::odbc {

namespace {

constexpr std::uint8_t kPreloginType = 0x12;
constexpr std::uint8_t kTabularResultType = 0x04;
constexpr std::size_t kHeaderSize = 8;

constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kAlertRecord = 0x15;
constexpr std::uint8_t kClientHello = 0x01;
constexpr std::uint8_t kServerHello = 0x02;
constexpr std::uint16_t kSupportedVersions = 0x002B;
constexpr std::uint8_t kProtocolVersionAlert = 70;

// High byte first, as both TLS and TDS lengths travel. Bits above the lowest 16 are dropped, so a
// length must stay below 65536.
void Put16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void PutExtension(std::vector<std::uint8_t>& out, std::uint16_t type, const std::vector<std::uint8_t>& body) {
    Put16(out, type);
    Put16(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// Does not check its range: the caller makes sure that at + 1 lies inside the bytes.
std::size_t Get16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (static_cast<std::size_t>(bytes[at]) << 8) | bytes[at + 1];
}

// The low byte counts up from TLS 1.0: 0x0303 - 0x0301 = 2 gives "TLS 1.2".
std::string VersionName(std::uint16_t version) {
    if (version < kTls10 || version > kTls13) return "an unknown TLS version";
    return "TLS 1." + std::to_string(version - kTls10);
}

std::string AlertName(std::uint8_t alert) {
    switch (alert) {
    case 40: return "handshake_failure";
    case 47: return "illegal_parameter";
    case 70: return "protocol_version";
    case 71: return "insufficient_security";
    case 80: return "internal_error";
    default: return "alert " + std::to_string(alert);
    }
}

} // namespace

std::vector<std::uint8_t> TlsHelloPacket(std::uint16_t lowest, std::uint16_t highest) {
    std::vector<std::uint8_t> suites;
    // The lists follow the range, newest first: TLS 1.3 has suites of its own, the next group
    // needs TLS 1.2, and the last serves older versions too. An offer of TLS 1.0 to 1.3 takes all
    // three, 19 suites with the closing 0x00FF, or 38 bytes.
    if (highest >= kTls13) {
        for (const std::uint16_t suite : {0x1301, 0x1302, 0x1303}) Put16(suites, suite);
    }
    if (highest >= kTls12) {
        for (const std::uint16_t suite : {0xC02B, 0xC02F, 0xC02C, 0xC030, 0xCCA9, 0xCCA8, 0x009C, 0x009D}) {
            Put16(suites, suite);
        }
    }
    if (lowest < kTls13) {
        for (const std::uint16_t suite : {0xC009, 0xC013, 0xC00A, 0xC014, 0x002F, 0x0035, 0x000A}) {
            Put16(suites, suite);
        }
    }
    Put16(suites, 0x00FF); // the renegotiation indication

    std::vector<std::uint8_t> versions;
    // Newest first: 0x0304 down to 0x0301 makes four entries, 8 bytes. The bound at kTls10 also
    // ends the loop when `lowest` is 0, where the unsigned counter would otherwise wrap round.
    for (std::uint16_t version = highest; version >= lowest && version >= kTls10; --version) Put16(versions, version);
    std::vector<std::uint8_t> extensions;
    PutExtension(extensions, kSupportedVersions, [&] {
        // This list's length takes a single byte, unlike the two-byte ones in the extensions for
        // groups and signatures.
        std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(versions.size())};
        body.insert(body.end(), versions.begin(), versions.end());
        return body;
    }());
    PutExtension(extensions, 0x000A, {0x00, 0x06, 0x00, 0x1D, 0x00, 0x17, 0x00, 0x18}); // x25519, P-256, P-384
    PutExtension(extensions, 0x000B, {0x01, 0x00});                                     // uncompressed points
    // 0x0016 is the list's length, 22 bytes for eleven schemes of two bytes each; it must change
    // with the list.
    PutExtension(extensions, 0x000D, {0x00, 0x16, 0x04, 0x03, 0x05, 0x03, 0x06, 0x03, 0x08, 0x04, 0x08, 0x05,
                                      0x08, 0x06, 0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0x02, 0x01, 0x02, 0x03});
    if (highest >= kTls13) PutExtension(extensions, 0x0033, {0x00, 0x00}); // no key share: the server asks for one

    std::vector<std::uint8_t> hello;
    // This field stops at TLS 1.2 even when 1.3 is offered; TLS 1.3 is named in the supported
    // versions extension alone.
    Put16(hello, highest >= kTls12 ? kTls12 : highest); // the legacy version field
    for (std::uint8_t i = 0; i < 32; ++i) hello.push_back(static_cast<std::uint8_t>(0x5A ^ (i * 7))); // "random"
    hello.push_back(0);                                                                               // no session
    Put16(hello, suites.size());
    hello.insert(hello.end(), suites.begin(), suites.end());
    hello.push_back(1); // one compression method: none
    hello.push_back(0);
    Put16(hello, extensions.size());
    hello.insert(hello.end(), extensions.begin(), extensions.end());

    std::vector<std::uint8_t> record = {kHandshakeRecord, 0x03, 0x01};
    // The 4 is the handshake header: one type byte and a three-byte length, whose top byte is the
    // 0 pushed below. For TLS 1.0 to 1.3 the hello is 144 bytes, the record 153 with its own
    // 5-byte header, and the packet 161.
    Put16(record, hello.size() + 4);
    record.push_back(kClientHello);
    record.push_back(0);
    Put16(record, hello.size());
    record.insert(record.end(), hello.begin(), hello.end());

    std::vector<std::uint8_t> packet = {kPreloginType, 0x01 /* end of message */};
    Put16(packet, kHeaderSize + record.size());
    // The rest of the 8-byte TDS header: two bytes of process id, packet number 1 and the window,
    // 0.
    packet.insert(packet.end(), {0, 0, 1, 0});
    packet.insert(packet.end(), record.begin(), record.end());
    return packet;
}

std::optional<TlsAnswer> ReadTlsAnswer(const std::vector<std::uint8_t>& packet) {
    if (packet.size() < kHeaderSize || (packet[0] != kPreloginType && packet[0] != kTabularResultType)) {
        return std::nullopt;
    }
    const std::size_t length = Get16(packet, 2);
    // Bytes beyond the stated length are ignored, but a packet shorter than it states is refused.
    if (length < kHeaderSize || length > packet.size()) return std::nullopt;
    const std::vector<std::uint8_t> bytes(packet.begin() + kHeaderSize,
                                          packet.begin() + static_cast<std::ptrdiff_t>(length));
    if (bytes.size() < 5) return std::nullopt;
    // A record may state more than this packet holds, so its end is cut to the bytes present and
    // the checks below decide whether that is enough.
    const std::size_t recordEnd = std::min(bytes.size(), 5 + Get16(bytes, 3));
    if (bytes[0] == kAlertRecord) {
        // An alert is two bytes after the 5-byte record header, level and then description, so
        // index 6 must exist.
        if (recordEnd < 7) return std::nullopt;
        return TlsAnswer{TlsAnswer::Kind::Alert, 0, bytes[6]};
    }
    if (bytes[0] != kHandshakeRecord) return std::nullopt;
    // type(1) length(3) version(2) random(32) session(1 + n) suite(2) compression(1)
    std::size_t at = 5;
    if (at + 4 > recordEnd || bytes[at] != kServerHello) return std::nullopt;
    const std::size_t helloEnd =
        std::min(recordEnd, at + 4 + ((std::size_t{bytes[at + 1]} << 16) | Get16(bytes, at + 2)));
    at += 4;
    // Covers the version, the random bytes and the session's length byte, so that the length can
    // be read below.
    if (at + 2 + 32 + 1 > helloEnd) return std::nullopt;
    const auto legacy = static_cast<std::uint16_t>(Get16(bytes, at));
    at += 2 + 32;
    // With a 32-byte session, `at` goes from 9 to 43, then 76, then 79, where the extensions'
    // length starts. Nothing is read between these steps and the check that follows them.
    at += 1 + bytes[at];
    at += 2 + 1;
    if (at > helloEnd) return std::nullopt;
    if (at + 2 > helloEnd) return TlsAnswer{TlsAnswer::Kind::Hello, legacy, 0}; // no extensions
    const std::size_t extensionsEnd = std::min(helloEnd, at + 2 + Get16(bytes, at));
    at += 2;
    // A server that chooses TLS 1.3 leaves 0x0303 in the legacy field and names 0x0304 in an
    // extension, so the extensions are searched before the legacy version is believed.
    while (at + 4 <= extensionsEnd) {
        const std::size_t type = Get16(bytes, at);
        const std::size_t size = Get16(bytes, at + 2);
        at += 4;
        if (at + size > extensionsEnd) return std::nullopt;
        if (type == kSupportedVersions) {
            // A server names its one choice here, without the length byte that a client's list
            // has.
            if (size != 2) return std::nullopt;
            return TlsAnswer{TlsAnswer::Kind::Hello, static_cast<std::uint16_t>(Get16(bytes, at)), 0};
        }
        at += size;
    }
    return TlsAnswer{TlsAnswer::Kind::Hello, legacy, 0};
}

// Only a choice of TLS 1.3 needs the second answer. An alert already refuses the whole offer, and
// an older version is one the driver completes, so the cause lies elsewhere.
std::optional<std::string> TlsRefusal(const std::optional<TlsAnswer>& offered,
                                      const std::optional<TlsAnswer>& withoutTls13) {
    if (!offered) return std::nullopt;
    const std::string failed = "the TLS handshake with the server failed: ";
    if (offered->kind == TlsAnswer::Kind::Alert) {
        if (offered->alert == kProtocolVersionAlert) {
            return failed + "the server accepts none of TLS 1.0 to 1.3, which the driver offers (it answered " +
                   AlertName(offered->alert) + ")";
        }
        return failed + "the server refused the driver's offer of TLS 1.0 to 1.3 with " + AlertName(offered->alert) +
               " (no cipher suite or signature in common, or a server that requires a client certificate)";
    }
    if (offered->version < kTls13) return std::nullopt;
    const std::string driver = "the driver completes TLS 1.2 or older only, inside the pre-login exchange";
    // A second answer of 0x0303 adds "it accepts TLS 1.2 too", which tells the reader that the
    // server's preference is what stops the driver.
    if (withoutTls13 && withoutTls13->kind == TlsAnswer::Kind::Hello && withoutTls13->version < kTls13) {
        return failed + "the server chooses TLS 1.3 when offered it (it accepts " + VersionName(withoutTls13->version) +
               " too), and " + driver;
    }
    if (withoutTls13 && withoutTls13->kind == TlsAnswer::Kind::Alert) {
        return failed + "the server accepts only TLS 1.3, and " + driver;
    }
    // Without a usable second answer, the text claims nothing about older versions.
    return failed + "the server chose TLS 1.3, and " + driver;
}

} // namespace tolvex::platform::odbc
