// The TLS probe's hello and its reading of the answer, against OpenSSL's
// server side limited to some TLS versions (as the test server runs it),
// and the cause said for each answer.
#include "platform/dbconn/odbc/TlsOffer.h"
#include "TlsSession.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform::odbc {
namespace {

using Kind = TlsAnswer::Kind;

// Checks the TLS probe in two halves. In the first, TlsHelloPacket builds a hello, AnswerOf hands
// it to an OpenSSL server session limited to a version range and wraps the reply in a packet, and
// ReadTlsAnswer must name the chosen version or the alert. In the second, TlsRefusal gets
// ready-made answers, with no server involved, and its text is compared word for word. The value
// tables drive both halves, so a new server behaviour is a new row rather than a new test body.
constexpr std::uint16_t kTls11 = 0x0302;

// The server's first answer to the hello (its record or records), in a
// PRELOGIN packet as a server sends it.
std::vector<std::uint8_t> AnswerOf(int lowest, int highest, const std::vector<std::uint8_t>& helloPacket) {
    // A failed context gives an empty packet instead of ending the test here: gtest's ASSERT
    // macros need a function that returns void. The comparison in the caller then reports the
    // missing answer too.
    std::string error;
    const auto context = tds_tls::Context::Create(error, lowest, highest);
    EXPECT_TRUE(context) << error;
    if (!context) return {};
    tds_tls::Session session(*context);
    std::vector<std::uint8_t> reply;
    (void)session.Handshake(std::vector<std::uint8_t>(helloPacket.begin() + 8, helloPacket.end()), reply);
    // The length is big-endian and counts the 8 header bytes as well as the reply. A 7-byte alert
    // record gives 15, so the two bytes are 0x00 and 0x0F, as in the hand-written packet further
    // down.
    std::vector<std::uint8_t> packet = {0x12,
                                        0x01,
                                        static_cast<std::uint8_t>((reply.size() + 8) >> 8),
                                        static_cast<std::uint8_t>((reply.size() + 8) & 0xFF),
                                        0,
                                        0,
                                        1,
                                        0};
    packet.insert(packet.end(), reply.begin(), reply.end());
    return packet;
}

// One server and one offer. The server's range and the offered range are set apart from each
// other, so a row can make them overlap, or leave them nothing in common and so force an alert.
struct HelloCase {
    const char* name;
    int serverLowest, serverHighest; // OpenSSL's version numbers
    std::uint16_t offerLowest, offerHighest;
    // Version and alert number exclude each other in these rows: a Hello carries 0 as its alert,
    // and an Alert carries 0 as its version.
    TlsAnswer expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the struct's own namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const HelloCase& c, std::ostream* out) { *out << c.name; }

class TlsHelloTest : public ::testing::TestWithParam<HelloCase> {};

TEST_P(TlsHelloTest, TheServersChoiceOrRefusalIsRead) {
    const HelloCase& c = GetParam();
    const std::vector<std::uint8_t> answer =
        AnswerOf(c.serverLowest, c.serverHighest, TlsHelloPacket(c.offerLowest, c.offerHighest));
    // Comparing whole optionals makes an unread answer an ordinary failure, where dereferencing an
    // empty one would be undefined.
    EXPECT_EQ(ReadTlsAnswer(answer), std::optional<TlsAnswer>(c.expected));
    // Cut short anywhere, it is not read at all (the header's length
    // counts what is missing).
    for (std::size_t size = 0; size < answer.size(); ++size) {
        // The header is left as it was, so each cut packet still announces the full length. Size 0
        // tests an empty buffer, and size 8 a complete header with no record behind it.
        const std::vector<std::uint8_t> cut(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(ReadTlsAnswer(cut), std::nullopt) << "cut at " << size;
    }
}

// The last lambda turns each row's name into part of the test's name, so names must be unique and
// hold only letters, digits and underscores. Alert 70 is TLS's protocol_version, expected in the
// two rows whose ranges do not meet.
INSTANTIATE_TEST_SUITE_P(
    Servers, TlsHelloTest,
    ::testing::Values(
        HelloCase{"up_to_tls12_offered_all", TLS1_VERSION, TLS1_2_VERSION, kTls10, kTls13, {Kind::Hello, kTls12, 0}},
        HelloCase{"tls10_only_offered_all", TLS1_VERSION, TLS1_VERSION, kTls10, kTls13, {Kind::Hello, kTls10, 0}},
        HelloCase{
            "tls11_only_offered_up_to_12", TLS1_1_VERSION, TLS1_1_VERSION, kTls10, kTls12, {Kind::Hello, kTls11, 0}},
        // Without a key share the server asks for one, naming TLS 1.3.
        HelloCase{"tls13_only_offered_all", TLS1_3_VERSION, TLS1_3_VERSION, kTls10, kTls13, {Kind::Hello, kTls13, 0}},
        HelloCase{"tls12_and_13_offered_all", TLS1_2_VERSION, TLS1_3_VERSION, kTls10, kTls13, {Kind::Hello, kTls13, 0}},
        HelloCase{"tls13_only_offered_up_to_12", TLS1_3_VERSION, TLS1_3_VERSION, kTls10, kTls12, {Kind::Alert, 0, 70}},
        HelloCase{"tls10_only_offered_12_and_13", TLS1_VERSION, TLS1_VERSION, kTls12, kTls13, {Kind::Alert, 0, 70}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TlsAnswerTest, OtherPacketsAndRecordsAreNotRead) {
    // The smallest complete answer: an 8-byte header, a 5-byte record header and a 2-byte alert,
    // 15 bytes in all. It is first shown to be readable, so that each changed copy below can fail
    // only through its one changed byte.
    const std::vector<std::uint8_t> alert = {0x12, 0x01, 0x00, 0x0F, 0,    0,    1, 0,
                                             0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 70};
    EXPECT_EQ(ReadTlsAnswer(alert), std::optional<TlsAnswer>({Kind::Alert, 0, 70}));
    std::vector<std::uint8_t> login = alert;
    login[0] = 0x10; // a LOGIN7 packet, not an answer
    EXPECT_EQ(ReadTlsAnswer(login), std::nullopt);
    std::vector<std::uint8_t> data = alert;
    // Index 8 is the first byte after the packet header, which is the TLS record's type.
    data[8] = 0x17; // application data
    EXPECT_EQ(ReadTlsAnswer(data), std::nullopt);
    std::vector<std::uint8_t> clientHello = TlsHelloPacket(kTls10, kTls13);
    EXPECT_EQ(ReadTlsAnswer(clientHello), std::nullopt) << "a ClientHello is no ServerHello";
}

// Two answers go into one verdict: the one to the full offer, and the one to an offer that leaves
// TLS 1.3 out. An empty optional stands for no answer.
struct RefusalCase {
    const char* name;
    std::optional<TlsAnswer> offered;
    std::optional<TlsAnswer> withoutTls13;
    const char* cause; // nullptr: none
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class TlsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TlsRefusalTest, SaysWhatTheServerAccepts) {
    const RefusalCase& c = GetParam();
    const std::optional<std::string> cause = TlsRefusal(c.offered, c.withoutTls13);
    if (c.cause == nullptr) {
        // The dereference is reached only when the comparison fails, that is, when there is a
        // cause to print; gtest does not evaluate the streamed part on success.
        EXPECT_EQ(cause, std::nullopt) << *cause;
    } else {
        EXPECT_EQ(cause, std::optional<std::string>(c.cause));
    }
}

// The three rows that begin with a TLS 1.3 Hello differ only in the second answer: an alert means
// only 1.3 is accepted, a TLS 1.2 Hello means 1.3 is merely preferred, and silence allows neither
// claim. A first answer of TLS 1.2 or 1.0 gives no cause, since the driver can complete those.
INSTANTIATE_TEST_SUITE_P(
    Answers, TlsRefusalTest,
    ::testing::Values(
        RefusalCase{"no_answer", std::nullopt, std::nullopt, nullptr},
        RefusalCase{"chose_tls12", TlsAnswer{Kind::Hello, kTls12, 0}, std::nullopt, nullptr},
        RefusalCase{"chose_tls10", TlsAnswer{Kind::Hello, kTls10, 0}, std::nullopt, nullptr},
        RefusalCase{"only_tls13", TlsAnswer{Kind::Hello, kTls13, 0}, TlsAnswer{Kind::Alert, 0, 70},
                    "the TLS handshake with the server failed: the server accepts only TLS 1.3, and the driver "
                    "completes TLS 1.2 or older only, inside the pre-login exchange"},
        RefusalCase{"prefers_tls13", TlsAnswer{Kind::Hello, kTls13, 0}, TlsAnswer{Kind::Hello, kTls12, 0},
                    "the TLS handshake with the server failed: the server chooses TLS 1.3 when offered it (it accepts "
                    "TLS 1.2 too), and the driver completes TLS 1.2 or older only, inside the pre-login exchange"},
        RefusalCase{"tls13_then_silent", TlsAnswer{Kind::Hello, kTls13, 0}, std::nullopt,
                    "the TLS handshake with the server failed: the server chose TLS 1.3, and the driver completes "
                    "TLS 1.2 or older only, inside the pre-login exchange"},
        RefusalCase{"no_version_in_common", TlsAnswer{Kind::Alert, 0, 70}, std::nullopt,
                    "the TLS handshake with the server failed: the server accepts none of TLS 1.0 to 1.3, which the "
                    "driver offers (it answered protocol_version)"},
        RefusalCase{"other_alert", TlsAnswer{Kind::Alert, 0, 40}, std::nullopt,
                    "the TLS handshake with the server failed: the server refused the driver's offer of TLS 1.0 to "
                    "1.3 with handshake_failure (no cipher suite or signature in common, or a server that requires "
                    "a client certificate)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvex::platform::odbc
