#include "platform/dbconn/odbc/FailureCause.h"

#include <algorithm>
#include <string_view>

namespace tolvex::platform::odbc {

namespace {

// Native error numbers. SQL Server's own, which every driver passes on:
constexpr std::int32_t kLoginFailed = 18456;
constexpr std::int32_t kCannotOpenDatabase = 4060;
// FreeTDS's (its SYBE numbers):
constexpr std::int32_t kFreeTdsConnectionFailed = 20002; // closed before or during the login
constexpr std::int32_t kFreeTdsUnableToConnect = 20009;  // no TCP connection to the port
constexpr std::int32_t kFreeTdsUnknownHost = 20013;
// The Microsoft drivers' (Winsock's, from their TCP provider):
constexpr std::int32_t kWinsockRefused = 10061;
constexpr std::int32_t kWinsockHostNotFound = 11001;
constexpr std::int32_t kWinsockNoData = 11004;

bool Has(const std::vector<DiagnosticRecord>& records, std::int32_t native) {
    return std::any_of(records.begin(), records.end(), [&](const DiagnosticRecord& r) { return r.native == native; });
}

bool Mentions(const std::vector<DiagnosticRecord>& records, std::string_view word) {
    return std::any_of(records.begin(), records.end(),
                       [&](const DiagnosticRecord& r) { return r.text.find(word) != std::string::npos; });
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Host(const AttemptFacts& facts) { return facts.host.empty() ? "this computer" : facts.host; }

std::string Where(const AttemptFacts& facts) {
    if (facts.port) return Host(facts) + " port " + std::to_string(*facts.port);
    if (!facts.instance.empty()) return Host(facts) + ", at the port its SQL Server Browser gave for " + facts.instance;
    return Host(facts) + " port 1433";
}

std::string Cause(const std::vector<DiagnosticRecord>& records, const AttemptFacts& facts) {
    switch (ClassifyFailure(records, facts)) {
    case FailureKind::NoEncryption: return "the server offers no encryption, and the login is sent only encrypted";
    case FailureKind::DatabaseUnavailable:
        return "the database " + Quoted(facts.database) + " does not exist on the server, or the login " +
               Quoted(facts.user) + " may not open it";
    case FailureKind::LoginRefused:
        return "the server refused the login of user " + Quoted(facts.user) +
               " (a wrong password, or a login that is disabled or may not use this server)";
    case FailureKind::NameUnresolved: return "the name " + Quoted(Host(facts)) + " does not resolve to any address";
    case FailureKind::TlsFailed:
        return facts.tlsRefusal.empty() ? "the TLS handshake with the server failed" : facts.tlsRefusal;
    case FailureKind::NothingListens:
        return "nothing accepts connections at " + Where(facts) +
               " (no server runs there, the port is wrong, or a firewall refuses it)";
    case FailureKind::EndedBeforeLogin:
        // FreeTDS says no more when the TLS handshake fails, or when
        // encryption is required and the server cannot encrypt.
        return "the connection to " + Where(facts) +
               " ended before the login (no encryption could be agreed: the server cannot encrypt or the TLS handshake "
               "failed; or what listens there is not a SQL Server)";
    default: return "the driver could not connect to " + Where(facts);
    }
}

} // namespace

FailureKind ClassifyFailure(const std::vector<DiagnosticRecord>& records, const AttemptFacts& facts) {
    if (facts.offersNoEncryption) return FailureKind::NoEncryption;
    if (!facts.tlsRefusal.empty()) return FailureKind::TlsFailed;
    // A missing database makes the server refuse the login too: the
    // database is the cause.
    if (Has(records, kCannotOpenDatabase)) return FailureKind::DatabaseUnavailable;
    if (Has(records, kLoginFailed)) return FailureKind::LoginRefused;
    if (Has(records, kFreeTdsUnknownHost) || Has(records, kWinsockHostNotFound) || Has(records, kWinsockNoData)) {
        return FailureKind::NameUnresolved;
    }
    if (Mentions(records, "SSL") || Mentions(records, "TLS")) return FailureKind::TlsFailed;
    if (Has(records, kFreeTdsUnableToConnect) || Has(records, kWinsockRefused)) return FailureKind::NothingListens;
    if (Has(records, kFreeTdsConnectionFailed)) return FailureKind::EndedBeforeLogin;
    return FailureKind::Other;
}

std::string DescribeRecords(const std::vector<DiagnosticRecord>& records) {
    if (records.empty()) return "no diagnostic from the driver";
    std::string all;
    for (const DiagnosticRecord& record : records) {
        if (!all.empty()) all += "; ";
        all += "[" + record.state + "] " + record.text + " (native error " + std::to_string(record.native) + ")";
    }
    return all;
}

std::string DescribeFailure(const std::vector<DiagnosticRecord>& records, const AttemptFacts& facts) {
    return Cause(records, facts) + "; the driver said: " + DescribeRecords(records);
}

std::string DescribeDuration(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

std::string DescribeTimeout(std::chrono::milliseconds deadline, const AttemptFacts& facts, bool browserSilent) {
    const std::string where = facts.port || facts.instance.empty() ? Where(facts) : Host(facts) + "\\" + facts.instance;
    std::string text = "no answer within " + DescribeDuration(deadline) + " (the connect time-out) from " + where;
    if (browserSilent) {
        text += "; the SQL Server Browser on " + Host(facts) + " (UDP port 1434) did not answer either, so instance " +
                facts.instance + " could not be looked up";
    }
    return text;
}

} // namespace tolvex::platform::odbc
