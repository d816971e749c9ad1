// The reason line's cause, picked from the driver's diagnostics as FreeTDS
// 1.3 gives them against the test server (and as the Microsoft drivers word
// theirs), and the verdict on an instance from its browser's list.
#include "platform/dbconn/InstanceCheck.h"
#include "platform/dbconn/odbc/FailureCause.h"

#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

using odbc::AttemptFacts;
using odbc::DiagnosticRecord;

// Hand-built driver records and attempt facts go into odbc::DescribeFailure, odbc::DescribeTimeout
// and InstanceRefusal, and the returned text is compared with the expected wording. The records
// below are shared by the rows of the table, which vary their order and the facts beside them,
// because the cause has to come out the same wherever the telling record stands. The instance
// tests build a browser list with Listing instead and check either a refusal text or std::nullopt,
// which means that the list gives no ground to refuse.
const DiagnosticRecord kLoginFailed{"42000", 18456, "[FreeTDS][SQL Server]Login failed for user 'sa'."};
// Carries native error 4060, yet its text also speaks of a failed login, so the words "login
// failed" alone do not tell a missing database from a refused user.
const DiagnosticRecord kNoDatabase{
    "42000", 4060, "[FreeTDS][SQL Server]Cannot open database \"nodb\" requested by the login. The login failed."};
// With native error 0 and this general text it accompanies quite different causes in the table, so
// it must not decide one by itself, even when it is listed first.
const DiagnosticRecord kUnableToConnectToSource{"08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"};
const DiagnosticRecord kNothingListens{
    "08S01", 20009, "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist"};
// SQLSTATE 01000 is the class for warnings, yet this record and the next one hold the real cause.
// They share that state and lead to different reasons, so only the native error or the text can
// separate them.
const DiagnosticRecord kUnknownHost{"01000", 20013, "[FreeTDS][SQL Server]Unknown host machine name."};
const DiagnosticRecord kConnectionFailed{"01000", 20002, "[FreeTDS][SQL Server]Adaptive Server connection failed"};

struct CauseCase {
    const char* name;
    std::vector<DiagnosticRecord> records;
    // Host, instance, port, user and database, in that order. Two optional members follow: a flag
    // that the server offers no encryption, and the text of a TLS probe's finding. Most rows leave
    // both out.
    AttemptFacts facts;
    const char* cause; // what the line starts with
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside
// CauseCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class FailureCauseTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(FailureCauseTest, LeadsWithTheCauseThenEveryRecordInTheDriversOrder) {
    const CauseCase& c = GetParam();
    const std::string line = odbc::DescribeFailure(c.records, c.facts);
    // rfind with position 0 can match only at the start, so this is a "starts with" check that
    // does not scan the rest of the line.
    EXPECT_EQ(line.rfind(c.cause, 0), 0u) << line;
    const std::string details = "; the driver said: " + odbc::DescribeRecords(c.records);
    // Must be an ASSERT: if the line were shorter than the details, the unsigned subtraction below
    // would wrap round and substr would throw std::out_of_range.
    ASSERT_GE(line.size(), details.size());
    EXPECT_EQ(line.substr(line.size() - details.size()), details) << line;
}

const AttemptFacts kSa{"db1", "", 1433, "sa", "nodb"};

// The rows that differ only in their facts fix how the target is worded: no port and no instance
// gives "db1 port 1433", an instance without a port gives the port its browser named, and an empty
// host gives "this computer". Expected texts that stop at an opening bracket leave the explanation
// inside it free to change. The row names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, FailureCauseTest,
    ::testing::Values(
        CauseCase{"login_refused",
                  {kLoginFailed, kUnableToConnectToSource},
                  kSa,
                  "the server refused the login of user \"sa\" (a wrong password"},
        // FreeTDS lists the refused login first; the missing database is why.
        CauseCase{"database_missing_listed_after_the_login",
                  {kLoginFailed, kNoDatabase, kUnableToConnectToSource},
                  kSa,
                  "the database \"nodb\" does not exist on the server, or the login \"sa\" may not open it"},
        CauseCase{"nothing_listens",
                  {kNothingListens, kUnableToConnectToSource},
                  AttemptFacts{"127.0.0.1", "", 1, "sa", "erp"},
                  "nothing accepts connections at 127.0.0.1 port 1 ("},
        CauseCase{"nothing_listens_default_port",
                  {kNothingListens},
                  AttemptFacts{"db1", "", std::nullopt, "sa", "erp"},
                  "nothing accepts connections at db1 port 1433 ("},
        CauseCase{"nothing_listens_at_the_instances_port",
                  {kNothingListens},
                  AttemptFacts{"db1", "SALES", std::nullopt, "sa", "erp"},
                  "nothing accepts connections at db1, at the port its SQL Server Browser gave for SALES ("},
        CauseCase{"nothing_listens_on_this_computer",
                  {kNothingListens},
                  AttemptFacts{"", "", 1500, "sa", "erp"},
                  "nothing accepts connections at this computer port 1500 ("},
        CauseCase{"name_does_not_resolve",
                  {kUnableToConnectToSource, kUnknownHost},
                  AttemptFacts{"nowhere.example", "", 1433, "sa", "erp"},
                  "the name \"nowhere.example\" does not resolve to any address"},
        CauseCase{
            "closed_during_the_login",
            {kUnableToConnectToSource, kConnectionFailed},
            kSa,
            "the connection to db1 port 1433 ended before the login (no encryption could be agreed: the server cannot encrypt or the TLS handshake failed"},
        CauseCase{"server_offers_no_encryption",
                  {kUnableToConnectToSource, kConnectionFailed},
                  AttemptFacts{"db1", "", 1433, "sa", "nodb", true},
                  "the server offers no encryption, and the login is sent only encrypted; the driver said: "},
        // What a TLS probe found comes before the driver's vaguer word.
        CauseCase{"tls_version_refused",
                  {kUnableToConnectToSource, kConnectionFailed},
                  AttemptFacts{"db1", "", 1433, "sa", "nodb", false, "the TLS handshake with the server failed: X"},
                  "the TLS handshake with the server failed: X; the driver said: "},
        CauseCase{
            "microsoft_refused",
            {{"08001", 10061,
              "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No connection could be made because the target machine actively refused it."}},
            kSa,
            "nothing accepts connections at db1 port 1433"},
        CauseCase{"microsoft_no_such_host",
                  {{"08001", 11001, "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No such host is known."}},
                  kSa,
                  "the name \"db1\" does not resolve"},
        CauseCase{
            "microsoft_tls",
            {{"08001", -2146893019,
              "[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: The certificate chain was issued by an authority that is not trusted."}},
            kSa,
            "the TLS handshake with the server failed"},
        CauseCase{"unknown_diagnostic",
                  {{"HY000", 7, "[FreeTDS][SQL Server]Something else"}},
                  kSa,
                  "the driver could not connect to db1 port 1433"},
        CauseCase{"no_diagnostic_at_all",
                  {},
                  kSa,
                  "the driver could not connect to db1 port 1433; the driver said: no diagnostic"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share this name because the table's suite is registered as
// Diagnostics/FailureCauseTest.
TEST(FailureCauseTest, TheDeadlineIsSaidInSecondsAndNamesWhatWasAsked) {
    EXPECT_EQ(odbc::DescribeTimeout(std::chrono::seconds(15), kSa, false),
              "no answer within 15 s (the connect time-out) from db1 port 1433");
    // 1500 ms is no whole number of seconds, so it stays in milliseconds, while 15 s above is said
    // in seconds. The last argument, true, adds the sentence about the silent browser.
    EXPECT_EQ(
        odbc::DescribeTimeout(std::chrono::milliseconds(1500), AttemptFacts{"db1", "NOPE", std::nullopt, "sa", "erp"},
                              true),
        "no answer within 1500 ms (the connect time-out) from db1\\NOPE; the SQL Server Browser on db1 (UDP port 1434) did "
        "not answer either, so instance NOPE could not be looked up");
}

// The entries differ only in name; each gets TCP port 1500, so a test that needs an instance
// without TCP has to clear that port itself.
std::vector<discovery::BrowsedInstance> Listing(std::initializer_list<const char*> names) {
    std::vector<discovery::BrowsedInstance> listed;
    for (const char* name : names) listed.push_back({"BOX", name, false, "16.0.1000.6", 1500});
    return listed;
}

TEST(InstanceRefusalTest, NamesWhatTheBrowserKnowsAndComparesIgnoringCase) {
    EXPECT_EQ(InstanceRefusal("db1", "NOPE", Listing({"SQLEXPRESS", "SALES"})),
              "the instance NOPE is unknown: the SQL Server Browser on db1 knows SQLEXPRESS and SALES, not NOPE "
              "(a hidden instance is reached only with its port: db1\\NOPE,PORT)");
    // An empty host appears in two forms: "this computer" in the sentence, and "." in the server
    // name to type. The instance keeps the asker's spelling, "nope".
    EXPECT_EQ(InstanceRefusal("", "nope", Listing({"A", "B", "C"})),
              "the instance nope is unknown: the SQL Server Browser on this computer knows A, B and C, not nope "
              "(a hidden instance is reached only with its port: .\\nope,PORT)");
    EXPECT_EQ(InstanceRefusal("db1", "X", Listing({"SQLEXPRESS"})),
              "the instance X is unknown: the SQL Server Browser on db1 knows SQLEXPRESS, not X "
              "(a hidden instance is reached only with its port: db1\\X,PORT)");
    // A match in another case, and not in first place, still counts as known.
    EXPECT_EQ(InstanceRefusal("db1", "sqlExpress", Listing({"SALES", "SQLEXPRESS"})), std::nullopt);
    // Similar is not the same.
    EXPECT_NE(InstanceRefusal("db1", "SQLEXPRES", Listing({"SQLEXPRESS"})), std::nullopt);
}

// Listed, but without TCP: no driver here can reach it.
TEST(InstanceRefusalTest, AnInstanceWithoutTcpIsSaid) {
    auto listed = Listing({"SALES", "SQLEXPRESS"});
    // Entry 1 is SQLEXPRESS. Asking for it in lower case below shows that the missing port is
    // found by the same comparison that ignores case.
    listed[1].tcpPort.reset();
    EXPECT_EQ(InstanceRefusal("db1", "sqlexpress", listed),
              "the instance sqlexpress on db1 takes no TCP connections: its SQL Server Browser lists no TCP port for "
              "it (TCP/IP is off for that instance)");
    // The verdict concerns the named instance alone: SALES still has its port in the same list.
    EXPECT_EQ(InstanceRefusal("db1", "SALES", listed), std::nullopt);
}

} // namespace
} // namespace tolvex::platform
