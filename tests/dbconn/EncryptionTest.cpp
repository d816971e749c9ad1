// The connection layer through the real driver against test servers that
// encrypt the login, the whole session, or nothing: it connects in each, and
// the password crosses the loopback only inside TLS.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"
#include "TdsTestServer.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvex {
namespace {

using platform::DatabaseConnection;
using test::TdsEncryption;
using test::TdsLogin;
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

struct EncryptionCase {
    const char* name;
    TdsEncryption encryption;
    bool loginInClear; // what the server offers leaves the login unprotected
};

void PrintTo(const EncryptionCase& encryptionCase, std::ostream* out) { *out << encryptionCase.name; }

class EncryptionTest : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(EncryptionTest, ConnectsAndThePasswordCrossesOnlyEncrypted) {
    TdsTestServer::Options options;
    options.password = kPassword;
    options.databases = {u"erp"};
    options.encryption = GetParam().encryption;
    TdsTestServer server(options);

    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    const ConnectionSettings settings{"127.0.0.1," + std::to_string(server.Port()), "erp", "sa",
                                      test::ToUtf8(kPassword), ""};
    connection.SetConnectionString(platform::AnsiToUtf16(BuildConnectionString(settings)));
    std::optional<std::string> error;
    try {
        connection.Open();
    } catch (const Error& e) {
        error = e.what();
    }
    EXPECT_FALSE(error) << *error;
    EXPECT_TRUE(connection.Connected());
    connection.Close();

    // The server read the login, so it did come through its TLS layer.
    const std::vector<TdsLogin> expected = {{u"sa", kPassword, u"erp"}};
    EXPECT_EQ(server.Logins(), expected);

    const std::string raw = server.RawBytesRead();
    EXPECT_EQ(raw.find(Utf16Le(kPassword)), std::string::npos);
    // Where the server cannot encrypt, the scrambled form shows: the search
    // would see it in the other cases too.
    EXPECT_EQ(raw.find(Scrambled(Utf16Le(kPassword))) != std::string::npos, GetParam().loginInClear)
        << (GetParam().loginInClear ? "the login in clear was not found" : "the login crossed in clear");
}

INSTANTIATE_TEST_SUITE_P(
    ServerOffers, EncryptionTest,
    ::testing::Values(EncryptionCase{"login_only", TdsEncryption::Login, false},
                      EncryptionCase{"whole_session", TdsEncryption::Required, false},
                      EncryptionCase{"nothing_control", TdsEncryption::None, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvex
