// The connection layer through the real driver against test servers that
// encrypt the login, the whole session, or nothing: it connects to the first
// two, the password crossing the loopback only inside TLS, and refuses the
// last before any login is sent.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"
#include "TdsTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace tolvex {
namespace {

using platform::DatabaseConnection;
using test::TdsEncryption;
using test::TdsLogin;
using test::TdsMode;
using test::TdsTestServer;

const std::u16string kPassword = u"Wire-Pa55word!";

std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// As a LOGIN7 packet carries a password: each byte's nibbles swapped, then
// XORed with 0xA5.
std::string Scrambled(std::string bytes) {
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>(static_cast<unsigned char>((b << 4) | (b >> 4)) ^ 0xA5);
    }
    return bytes;
}

// The packet types of a stream of TDS packets in clear, in order.
std::vector<int> PacketTypes(const std::string& raw) {
    std::vector<int> types;
    for (std::size_t at = 0; at + 8 <= raw.size();) {
        types.push_back(static_cast<unsigned char>(raw[at]));
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(raw[at + 2])) << 8) |
                                   static_cast<unsigned char>(raw[at + 3]);
        if (length < 8) break;
        at += length;
    }
    return types;
}

std::optional<std::string> OpenWith(TdsTestServer& server) {
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    const ConnectionSettings settings{"127.0.0.1," + std::to_string(server.Port()), "erp", "sa",
                                      test::ToUtf8(kPassword), ""};
    connection.SetConnectionString(platform::AnsiToUtf16(BuildConnectionString(settings)));
    try {
        connection.Open();
    } catch (const Error& e) {
        return std::string(e.what());
    }
    EXPECT_TRUE(connection.Connected());
    return std::nullopt;
}

TdsTestServer::Options Offering(TdsEncryption encryption) {
    TdsTestServer::Options options;
    options.password = kPassword;
    options.databases = {u"erp"};
    options.encryption = encryption;
    return options;
}

class EncryptionTest : public ::testing::TestWithParam<TdsEncryption> {};

TEST_P(EncryptionTest, ConnectsAndThePasswordCrossesOnlyEncrypted) {
    TdsTestServer server(Offering(GetParam()));
    const auto error = OpenWith(server);
    EXPECT_FALSE(error) << *error;

    // The server read the login, so it did come through its TLS layer.
    const std::vector<TdsLogin> expected = {{u"sa", kPassword, u"erp"}};
    EXPECT_EQ(server.Logins(), expected);
    const std::string raw = server.RawBytesRead();
    EXPECT_EQ(raw.find(Utf16Le(kPassword)), std::string::npos);
    EXPECT_EQ(raw.find(Scrambled(Utf16Le(kPassword))), std::string::npos) << "the login crossed in clear";
}

INSTANTIATE_TEST_SUITE_P(ServerOffers, EncryptionTest, ::testing::Values(TdsEncryption::Login, TdsEncryption::Required),
                         [](const auto& info) {
                             return info.param == TdsEncryption::Login ? "login_only" : "whole_session";
                         });

// A server (or whoever rewrites the first exchange) that says it cannot
// encrypt gets no login: only pre-login packets cross, and the error says
// why.
TEST(EncryptionRequiredTest, AServerThatCannotEncryptGetsNoLogin) {
    TdsTestServer server(Offering(TdsEncryption::None));
    const auto error = OpenWith(server);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("the server offers no encryption"), std::string::npos) << *error;
    EXPECT_TRUE(server.Logins().empty());
    const std::string raw = server.RawBytesRead();
    const std::vector<int> types = PacketTypes(raw);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(std::count(types.begin(), types.end(), 0x12), static_cast<std::ptrdiff_t>(types.size()))
        << "a packet other than PRELOGIN was sent";
    EXPECT_EQ(raw.find(Scrambled(Utf16Le(kPassword))), std::string::npos);
}

// Other failures before the login do not claim it.
TEST(EncryptionRequiredTest, ServersThatCanEncryptAreNotSaidToOfferNone) {
    TdsTestServer::Options options = Offering(TdsEncryption::Login);
    options.mode = TdsMode::CloseAtOnce;
    TdsTestServer closing(options);
    const auto error = OpenWith(closing);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->find("offers no encryption"), std::string::npos) << *error;
}

// Servers limited to some TLS versions. The driver completes TLS 1.2 and
// older inside the pre-login exchange; a server that chooses TLS 1.3 would
// keep it waiting for the rest of the handshake until its time-out. Such a
// Test ends long before the deadline, says what the server accepts, and
// sends no login.
struct TlsCase {
    const char* name;
    const char* versions; // as tds_server takes them
    const char* ciphers;  // of TLS 1.2 and older, an OpenSSL list; "" for its default
    const char* cause;    // what the line starts with; nullptr: it opens
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

class TlsVersionTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsVersionTest, ATlsTheDriverCannotCompleteIsSaidAtOnce) {
    const TlsCase& c = GetParam();
    TdsTestServer::Options options = Offering(TdsEncryption::Login);
    options.tlsVersions = c.versions;
    options.tlsCiphers = c.ciphers;
    TdsTestServer server(options);
    const auto start = std::chrono::steady_clock::now();
    const auto error = OpenWith(server); // a deadline of 10 s
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.cause == nullptr) {
        EXPECT_FALSE(error) << *error;
        EXPECT_EQ(server.Logins().size(), 1u);
        return;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind(c.cause, 0), 0u) << *error;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the Test waited for the driver's time-out";
    EXPECT_TRUE(server.Logins().empty());
    EXPECT_EQ(server.RawBytesRead().find(Scrambled(Utf16Le(kPassword))), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ServerAccepts, TlsVersionTest,
    ::testing::Values(TlsCase{"tls13_only", "1.3", "",
                              "the TLS handshake with the server failed: the server accepts only TLS 1.3, and the "
                              "driver completes TLS 1.2 or older only"},
                      TlsCase{
                          "tls13_before_tls12", "1.2-1.3", "",
                          "the TLS handshake with the server failed: the server chooses TLS 1.3 when offered it (it "
                          "accepts TLS 1.2 too)"},
                      // The driver is refused at once; the cause comes from the
                      // probe after the failure.
                      TlsCase{"no_cipher_suite_in_common", "1.2", "ECDHE-ECDSA-AES128-CCM8",
                              "the TLS handshake with the server failed: the server refused the driver's offer of TLS "
                              "1.0 to 1.3 with handshake_failure"},
                      TlsCase{"tls10_only", "1.0", "", nullptr}, TlsCase{"tls11_only", "1.1", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvex
