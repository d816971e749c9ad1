// A named instance in the Windows build: the check asks the host's SQL
// Server Browser through Winsock (under Wine), the driver looks the port up
// itself. Run inside a network namespace where the browser responder owns
// UDP 1434 (with-browser-responder.sh) and the TDS servers listen on
// 127.0.0.1 (with-tds-servers.sh).
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

struct Outcome {
    std::chrono::milliseconds took;
    std::optional<std::string> error;
};

Outcome Attempt(const std::string& server) {
    tolvex::platform::DatabaseConnection connection;
    connection.SetConnectionString(tolvex::platform::AnsiToUtf16(
        tolvex::BuildConnectionString(tolvex::ConnectionSettings{server, "erp", "sa", "secret", ""})));
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::string> error;
    try {
        connection.Open();
    } catch (const tolvex::Error& e) {
        error = e.what();
    }
    return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started), error};
}

// The responder knows MSSQLSERVER (the accepting TDS server), SQLEXPRESS
// (without TCP) and PROD.
TEST(WindowsInstance, AnUnknownInstanceFailsAtOnceNamingTheKnownOnes) {
    const Outcome outcome = Attempt("127.0.0.1\\NOPE");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(
        *outcome.error,
        "the instance NOPE is unknown: the SQL Server Browser on 127.0.0.1 knows MSSQLSERVER, SQLEXPRESS and PROD, not NOPE "
        "(a hidden instance is reached only with its port: 127.0.0.1\\NOPE,PORT)");
    EXPECT_LT(outcome.took, 2500ms);
}

TEST(WindowsInstance, AnInstanceWithoutTcpIsSaid) {
    const Outcome outcome = Attempt("127.0.0.1\\SQLEXPRESS");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "the instance SQLEXPRESS on 127.0.0.1 takes no TCP connections: its SQL Server Browser "
                              "lists no TCP port for it (TCP/IP is off for that instance)");
}

TEST(WindowsInstance, AKnownInstanceConnects) {
    const Outcome outcome = Attempt("127.0.0.1\\mssqlserver");
    EXPECT_FALSE(outcome.error) << *outcome.error;
}

} // namespace
