// The connection layer in the Windows build: odbc32, which under Wine hands
// the calls to the host's unixODBC and FreeTDS, against the test TDS servers
// that with-tds-servers.sh started on the loopback interface.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tolvex::ConnectionSettings;
using tolvex::platform::DatabaseConnection;

std::string ServerAt(const char* portVariable) {
    const char* port = std::getenv(portVariable);
    if (!port || !*port)
        throw std::runtime_error(std::string(portVariable) + " is not set (run through with-tds-servers.sh)");
    return std::string("127.0.0.1,") + port;
}

struct Case {
    const char* name;
    const char* portVariable;
    ConnectionSettings settings; // Server is filled from the port
    bool opens;
    const char* reason = ""; // part of the error text, when it does not open
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WindowsConnection : public testing::TestWithParam<Case> {};

TEST_P(WindowsConnection, OpensOrRaises) {
    ConnectionSettings settings = GetParam().settings;
    settings.Server = ServerAt(GetParam().portVariable);
    DatabaseConnection connection;
    // Short enough for the silent server; the others answer at once. Not
    // whole seconds, so the driver's own time-out is not what ends it.
    constexpr std::chrono::milliseconds deadline{2500};
    connection.SetConnectTimeout(deadline);
    // As the window does it: the string built in the ANSI code page, then
    // converted for the component.
    connection.SetConnectionString(tolvex::platform::AnsiToUtf16(tolvex::BuildConnectionString(settings)));

    std::optional<std::string> error;
    const auto started = std::chrono::steady_clock::now();
    try {
        connection.Open();
    } catch (const tolvex::Error& e) {
        error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    if (GetParam().opens) {
        EXPECT_FALSE(error) << *error;
        EXPECT_TRUE(connection.Connected());
        connection.Close();
        EXPECT_FALSE(connection.Connected());
        connection.Close(); // closing a closed connection does nothing
    } else {
        ASSERT_TRUE(error);
        EXPECT_FALSE(connection.Connected());
        EXPECT_EQ(error->find(settings.Password), std::string::npos) << "the error quotes the password";
        // The driver's reason shows the attempt failed where it should.
        ASSERT_NE(std::string_view(GetParam().reason), "");
        EXPECT_NE(error->find(GetParam().reason), std::string::npos) << *error;
    }
    // Every case ends within the deadline; the one the deadline ends, at it.
    if (std::string_view(GetParam().reason).starts_with("no answer within")) {
        EXPECT_GE(took, deadline);
    }
    EXPECT_LT(took, deadline + std::chrono::milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(
    AgainstTestServers, WindowsConnection,
    testing::Values(
        Case{"Success", "TOLVEX_TDS_ACCEPT_PORT", {"", "erp", " sa ", "secret", ""}, true},
        // Servers that encrypt the login only, or the whole session.
        Case{"SuccessWithEncryptedLogin", "TOLVEX_TDS_LOGIN_TLS_PORT", {"", "erp", "sa", "secret", ""}, true},
        Case{"SuccessWithEncryptedSession", "TOLVEX_TDS_SESSION_TLS_PORT", {"", "erp", "sa", "secret", ""}, true},
        // GBK login, password and database reach the server as the same characters.
        Case{"SuccessWithChineseLogin",
             "TOLVEX_TDS_ACCEPT_GBK_PORT",
             {"", "\xCA\xFD\xBE\xDD", "\xD3\xC3\xBB\xA7",
              "\xC3\xDC\xC2\xEB"
              "1",
              ""},
             true},
        Case{"WrongPassword",
             "TOLVEX_TDS_WRONG_PASSWORD_PORT",
             {"", "erp", "sa", "not-the-password", ""},
             false,
             "18456"},
        Case{"UnknownDatabase", "TOLVEX_TDS_ACCEPT_PORT", {"", "elsewhere", "sa", "secret", ""}, false, "4060"},
        Case{"ClosedPort", "TOLVEX_TDS_CLOSED_PORT", {"", "erp", "sa", "secret", ""}, false, "08S01"},
        // Encryption is required: a server that cannot encrypt gets no login.
        Case{"ServerWithoutEncryption",
             "TOLVEX_TDS_NO_ENCRYPTION_PORT",
             {"", "erp", "sa", "secret", ""},
             false,
             "the server offers no encryption"},
        // The driver would wait for the rest of a TLS 1.3 handshake until
        // the deadline; the server's answer to a hello of the program's own
        // ends the Test at once.
        Case{"ServerWithOnlyTls13",
             "TOLVEX_TDS_TLS13_PORT",
             {"", "erp", "sa", "secret", ""},
             false,
             "the TLS handshake with the server failed: the server accepts only TLS 1.3"},
        // The layer's own deadline ends it, before the driver's time-out.
        Case{"SilentServerAtTheDeadline",
             "TOLVEX_TDS_SILENT_PORT",
             {"", "erp", "sa", "secret", ""},
             false,
             "no answer within 2500 ms"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The login names the program, so that the server's sessions show who is
// testing, and the computer. The server records each login's names (as
// the UTF-16LE bytes in hex) in a file of the host's, reached through Wine's
// drive for the root.
TEST(WindowsConnectionNames, TheLoginNamesTheProgramAndTheComputer) {
    const char* record = std::getenv("TOLVEX_TDS_ACCEPT_RECORD");
    ASSERT_TRUE(record && *record) << "TOLVEX_TDS_ACCEPT_RECORD is not set (run through with-tds-servers.sh)";
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    connection.SetConnectionString(tolvex::platform::AnsiToUtf16(
        tolvex::BuildConnectionString({ServerAt("TOLVEX_TDS_ACCEPT_PORT"), "erp", "sa", "secret", ""})));
    ASSERT_NO_THROW(connection.Open());
    std::string path = std::string("Z:") + record;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    std::ifstream file(path);
    std::string line;
    std::string last;
    while (std::getline(file, line)) last = line;
    std::istringstream fields(last);
    std::string tag, user, password, database, application, host;
    ASSERT_TRUE(fields >> tag >> user >> password >> database >> application >> host) << last;
    EXPECT_EQ(application, "54006f006c00760065007800"); // Tolvex
    EXPECT_NE(host, "-") << "no computer name";
}

} // namespace
