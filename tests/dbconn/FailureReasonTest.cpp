// The reason a failed Open gives, through the real driver (unixODBC and
// FreeTDS) against the test TDS server: the cause first, in plain words.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"
#include "TdsTestServer.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvex {
namespace {

using test::TdsMode;
using test::TdsTestServer;

// Makes real connection attempts against a TdsTestServer and checks the text of the Error that
// Open throws. Each row of the table picks how the server behaves and which database is asked for;
// FailureOf makes the attempt, and the test looks for the cause at the start and the driver's
// words anywhere after that. The server's port is known only once it has been constructed, so rows
// write PORT and Replaced fills it in. Two further tests cover a closed port and a server that
// stays silent.
struct Reason {
    const char* name;
    TdsMode mode;
    std::string database;
    const char* start; // the cause, after "<port>" is put in for PORT
    const char* driverPart;
};

void PrintTo(const Reason& reason, std::ostream* out) { *out << reason.name; }

class FailureReasonTest : public ::testing::TestWithParam<Reason> {};

// Changes the first occurrence only, and returns the text as it came when there is none, as in the
// rows that mention no port.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string FailureOf(const std::string& server, const std::string& database, std::chrono::milliseconds timeout) {
    platform::DatabaseConnection connection;
    connection.SetConnectTimeout(timeout);
    connection.SetConnectionString(
        platform::AnsiToUtf16(BuildConnectionString(ConnectionSettings{server, database, "sa", "Pa55-word", ""})));
    try {
        connection.Open();
    } catch (const Error& e) {
        return e.what();
    }
    // An unexpected success comes back as text too, so the caller's comparison fails and shows
    // "opened".
    return "opened";
}

TEST_P(FailureReasonTest, StartsWithTheCauseAndKeepsTheDriversWords) {
    TdsTestServer::Options options;
    options.mode = GetParam().mode;
    // The same password that FailureOf sends, so a refusal comes from the row's mode or database,
    // not from a mismatch here.
    options.password = u"Pa55-word";
    options.databases = {u"erp"};
    TdsTestServer server(options);
    const std::string port = std::to_string(server.Port());
    const std::string reason = FailureOf("127.0.0.1," + port, GetParam().database, std::chrono::seconds(5));
    EXPECT_EQ(reason.rfind(Replaced(GetParam().start, "PORT", port), 0), 0u) << reason;
    EXPECT_NE(reason.find(GetParam().driverPart), std::string::npos) << reason;
    // This check means something only while the literal equals the password that FailureOf sends.
    EXPECT_EQ(reason.find("Pa55-word"), std::string::npos) << reason;
}

// "erp" is the one database the server is given, so "nodb" is refused even in Accept mode. The row
// database_refused expects the database as the cause although the driver's part it looks for is
// the login error 18456.
INSTANTIATE_TEST_SUITE_P(
    Modes, FailureReasonTest,
    ::testing::Values(
        Reason{"login_refused", TdsMode::WrongPassword, "erp", "the server refused the login of user \"sa\" (",
               "[FreeTDS][SQL Server]Login failed for user 'sa'. (native error 18456)"},
        Reason{
            "database_missing", TdsMode::Accept, "nodb",
            "the database \"nodb\" does not exist on the server, or the login \"sa\" may not open it; the driver said: ",
            "(native error 4060)"},
        Reason{"database_refused", TdsMode::UnknownDatabase, "erp",
               "the database \"erp\" does not exist on the server, or the login \"sa\" may not open it; ",
               "(native error 18456)"},
        Reason{"closed_at_once", TdsMode::CloseAtOnce, "erp",
               "the connection to 127.0.0.1 port PORT ended before the login (", "(native error 20002)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureReasonTest, AClosedPortIsNamedWithItsHost) {
    const std::string port = std::to_string(test::ClosedPort());
    const std::string reason = FailureOf("127.0.0.1," + port, "erp", std::chrono::seconds(5));
    EXPECT_EQ(reason.rfind("nothing accepts connections at 127.0.0.1 port " + port + " (", 0), 0u) << reason;
    EXPECT_NE(reason.find("(native error 20009)"), std::string::npos) << reason;
}

TEST(FailureReasonTest, TheDeadlineIsTheReasonWhenNothingAnswers) {
    TdsTestServer::Options options;
    options.mode = TdsMode::Silent;
    TdsTestServer server(options);
    const std::string port = std::to_string(server.Port());
    // Compares the whole text, so nothing may follow the port: neither driver records nor a remark
    // about the browser, as no instance was named.
    EXPECT_EQ(FailureOf("127.0.0.1," + port, "erp", std::chrono::seconds(1)),
              "no answer within 1 s (the connect time-out) from 127.0.0.1 port " + port);
}

} // namespace
} // namespace tolvex
