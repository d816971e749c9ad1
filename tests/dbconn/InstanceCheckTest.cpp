// A named instance against its host's SQL Server Browser (the test's
// responder on UDP 1434) and the test TDS server, through the real driver.
// Port 1434 and a name lookup that reaches no name server are the test's
// own only inside a network namespace (in_network_namespace.sh).
#include "BrowserResponder.h"
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"
#include "TdsTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using test::TdsTestServer;

struct Outcome {
    std::chrono::milliseconds elapsed;
    std::optional<std::string> error;
};

Outcome Attempt(const std::string& server, std::chrono::milliseconds timeout = 15s) {
    platform::DatabaseConnection connection;
    connection.SetConnectTimeout(timeout);
    connection.SetConnectionString(
        platform::AnsiToUtf16(BuildConnectionString(ConnectionSettings{server, "master", "sa", "secret", ""})));
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> error;
    try {
        connection.Open();
    } catch (const Error& e) {
        error = e.what();
    }
    return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start), error};
}

class InstanceCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("TOLVEX_NETNS"), nullptr) << "runs only inside its own network namespace";
    }
    // A browser that knows SQLEXPRESS (the TDS server's port) and SALES.
    std::unique_ptr<test::BrowserResponder> Browser(std::uint16_t port) {
        return std::make_unique<test::BrowserResponder>(std::vector<std::string>{
            "--instance", "SQLEXPRESS:16.0.1000.6:no:" + std::to_string(port), "--instance", "SALES:15.0.2000.5:no:1"});
    }
};

TEST_F(InstanceCheckTest, AnInstanceTheBrowserDoesNotKnowFailsAtOnceNamingThoseItKnows) {
    TdsTestServer server(TdsTestServer::Options{});
    const auto browser = Browser(server.Port());
    for (const char* host : {"127.0.0.1", "localhost", "(local)"}) {
        SCOPED_TRACE(host);
        const Outcome outcome = Attempt(std::string(host) + "\\NOPE");
        ASSERT_TRUE(outcome.error);
        const std::string where = std::string(host) == "(local)" ? "this computer" : host;
        const std::string typed = std::string(host) == "(local)" ? "." : host;
        EXPECT_EQ(*outcome.error, "the instance NOPE is unknown: the SQL Server Browser on " + where +
                                      " knows SQLEXPRESS and SALES, not NOPE (a hidden instance is reached only with "
                                      "its port: " +
                                      typed + "\\NOPE,PORT)");
        EXPECT_LT(outcome.elapsed, 2500ms);
    }
    EXPECT_TRUE(server.Logins().empty());
}

// Named in any case, a known instance connects, through the port the
// browser gives the driver.
TEST_F(InstanceCheckTest, AKnownInstanceConnects) {
    TdsTestServer server(TdsTestServer::Options{});
    const auto browser = Browser(server.Port());
    for (const char* name : {"127.0.0.1\\SQLEXPRESS", "127.0.0.1\\sqlexpress"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = Attempt(name);
        EXPECT_FALSE(outcome.error) << *outcome.error;
    }
    EXPECT_EQ(server.Logins().size(), 2u);
}

// No browser: the attempt waits for the driver, up to the deadline, as
// without the check, and says the browser was silent.
TEST_F(InstanceCheckTest, ASilentBrowserLeavesTheDeadline) {
    for (const auto deadline : {1000ms, 3000ms}) {
        const Outcome outcome = Attempt("127.0.0.1\\NOPE", deadline);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, "no answer within " + std::to_string(deadline.count() / 1000) +
                                      " s (the connect time-out) from 127.0.0.1\\NOPE; the SQL Server Browser on "
                                      "127.0.0.1 (UDP port 1434) did not answer either, so instance NOPE could not be "
                                      "looked up");
        EXPECT_GE(outcome.elapsed, deadline);
        EXPECT_LT(outcome.elapsed, deadline + 1000ms);
    }
}

// A known instance whose port refuses: the driver's own reason, at once.
TEST_F(InstanceCheckTest, AKnownInstanceWhosePortRefusesSaysSo) {
    TdsTestServer server(TdsTestServer::Options{});
    const auto browser = Browser(server.Port());
    const Outcome known = Attempt("127.0.0.1\\SALES"); // SALES's port 1 refuses at once
    ASSERT_TRUE(known.error);
    EXPECT_EQ(known.error->rfind(
                  "nothing accepts connections at 127.0.0.1, at the port its SQL Server Browser gave for SALES", 0),
              0u)
        << *known.error;
    EXPECT_LT(known.elapsed, 1500ms);
}

// Listed without TCP: the driver fails at once for want of a port, and the
// browser's list says why.
TEST_F(InstanceCheckTest, AnInstanceWithoutTcpIsSaid) {
    const test::BrowserResponder browser({"--instance", "SQLEXPRESS:16.0.1000.6:no:-"});
    const Outcome outcome = Attempt("127.0.0.1\\sqlexpress");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "the instance sqlexpress on 127.0.0.1 takes no TCP connections: its SQL Server Browser "
                              "lists no TCP port for it (TCP/IP is off for that instance)");
}

// Here no name server can be reached: the lookup fails at once.
TEST_F(InstanceCheckTest, ANameThatDoesNotResolveIsSaid) {
    for (const char* server : {"nowhere.invalid,1433", "nowhere.invalid\\NOPE"}) {
        SCOPED_TRACE(server);
        const Outcome outcome = Attempt(server, 5s);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(
            outcome.error->rfind("the name \"nowhere.invalid\" does not resolve to any address; the driver said: ", 0),
            0u)
            << *outcome.error;
    }
}

} // namespace
} // namespace tolvex
