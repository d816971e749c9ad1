#include "platform/dbconn/DatabaseConnection.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "platform/dbconn/odbc/DriverManager.h"
#include "platform/dbconn/odbc/DriverPlatform.h"
#include "platform/dbconn/odbc/FailureCause.h"
#include "platform/dbconn/odbc/Prelogin.h"
#include "platform/dbconn/odbc/TlsOffer.h"
#include "platform/dbconn/InstanceCheck.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvex::platform {

namespace {

using namespace odbc;

constexpr std::chrono::milliseconds kDefaultTimeout{15000};
// A browser on the host answers in milliseconds; one that has not within
// this time is taken as absent, and the attempt goes on as without it.
constexpr std::chrono::milliseconds kBrowserWait{2000};
constexpr std::chrono::milliseconds kBrowserPoll{20};
// A driver that reaches a good instance has opened within this, on a
// network near enough for its Test to matter.
constexpr std::chrono::milliseconds kBrowserGrace{100};
// What a probe of the server (a pre-login exchange, a TLS hello) may take.
constexpr std::chrono::milliseconds kProbeWait{2000};
// A driver whose TLS handshake succeeds has logged in within this, except
// over the slowest links; one still inside the driver then has the
// server's TLS answer looked at beside it.
constexpr std::chrono::milliseconds kTlsGrace{1000};

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) c = Lower(c);
    return text;
}

std::u16string FromWide(const SQLWCHAR* text, SQLSMALLINT length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text),
                          static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)));
}

// Every diagnostic record of a handle, the secret masked out.
std::vector<DiagnosticRecord> Diagnostics(const DriverManager& odbc, SQLSMALLINT type, SQLHANDLE handle,
                                          std::u16string_view secret = {}) {
    std::vector<DiagnosticRecord> all;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = odbc.GetDiagRecW(type, handle, record, state, &native, message,
                                              static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        const std::u16string text =
            FromWide(message, std::min<SQLSMALLINT>(length, static_cast<SQLSMALLINT>(std::size(message) - 1)));
        all.push_back({Utf16ToAnsiLossy(FromWide(state, 5)), static_cast<std::int32_t>(native),
                       Utf16ToAnsiLossy(secret.empty() ? text : MaskSecret(text, secret))});
    }
    return all;
}

// What the reason line names besides the driver's words; never the
// password, even where another value holds it.
AttemptFacts FactsOf(const SqlServerLogin& login) {
    const auto shown = [&](const std::u16string& value) { return Utf16ToAnsiLossy(MaskSecret(value, login.password)); };
    return {shown(login.server.host), shown(login.server.instance), login.server.port, shown(login.user),
            shown(login.database)};
}

struct Handles {
    const DriverManager* odbc = nullptr; // set with the first handle
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;

    void Release() {
        if (dbc != SQL_NULL_HDBC) {
            if (connected) odbc->Disconnect(dbc);
            odbc->FreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env != SQL_NULL_HENV) odbc->FreeHandle(SQL_HANDLE_ENV, env);
        *this = Handles{};
    }
};

std::vector<std::u16string> InstalledDrivers(const DriverManager& odbc, SQLHENV env) {
    std::vector<std::u16string> names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (true) {
        SQLWCHAR name[512];
        SQLWCHAR attributes[2048];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc =
            odbc.DriversW(env, direction, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, attributes,
                          static_cast<SQLSMALLINT>(std::size(attributes)), &attributesLength);
        if (!SQL_SUCCEEDED(rc)) break;
        names.push_back(
            FromWide(name, std::min<SQLSMALLINT>(nameLength, static_cast<SQLSMALLINT>(std::size(name) - 1))));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

// What an Open and its worker share. The worker owns its handles until it
// hands them over; once the Open has given up waiting, it releases them
// itself and touches nothing else.
struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    Handles handles;
    std::string error;
    FailureKind kind = FailureKind::Other;
    std::optional<LoginField> notCarried;
};

// The time a probe of the server may take after a failed attempt: the
// drivers say no more than that the connection failed, so the server is
// asked once more, without a login, within what is left of the deadline.
// None after a time-out, or where the port is not known (an instance whose
// port the driver asked the server's browser for).
std::optional<std::chrono::milliseconds> ProbeBudget(const DataSource& server,
                                                     const std::vector<DiagnosticRecord>& records,
                                                     std::chrono::steady_clock::time_point deadline) {
    const auto has = [&](std::string_view state) {
        return std::any_of(records.begin(), records.end(), [&](const DiagnosticRecord& r) { return r.state == state; });
    };
    if (!has("08001") || has("HYT00")) return std::nullopt;
    if (!server.port && !server.instance.empty()) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return std::min(left, kProbeWait);
}

std::u16string ProbeHost(const DataSource& server) { return Lower(server.host) == u"localhost" ? u"" : server.host; }

// Whether the server cannot encrypt, which the drivers that require
// encryption do not say: a pre-login exchange alone.
bool OffersNoEncryption(const DataSource& server, std::chrono::milliseconds budget) {
    const auto answer =
        ExchangeTdsPacket(ProbeHost(server), server.port.value_or(1433), EncryptionPreloginPacket(), budget);
    return answer && PreloginEncryption(*answer) == kEncryptNotSupported;
}

// Whether the server accepts no TLS version the driver completes: its
// answer to the drivers' offer and, when it chose TLS 1.3, to the same
// offer without it, each after a pre-login exchange, on connections of
// their own. Nothing is sent past the first handshake message.
std::optional<std::string> RefusesDriversTls(const DataSource& server, std::chrono::milliseconds budget) {
    const auto end = std::chrono::steady_clock::now() + budget;
    const auto ask = [&](std::uint16_t highest) -> std::optional<TlsAnswer> {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        const auto answers = ExchangeTdsPackets(ProbeHost(server), server.port.value_or(1433),
                                                {EncryptionPreloginPacket(), TlsHelloPacket(kTls10, highest)}, left);
        if (answers.size() < 2) return std::nullopt;
        return ReadTlsAnswer(answers[1]);
    };
    const std::optional<TlsAnswer> offered = ask(kTls13);
    std::optional<TlsAnswer> withoutTls13;
    if (offered && offered->kind == TlsAnswer::Kind::Hello && offered->version >= kTls13) withoutTls13 = ask(kTls12);
    return TlsRefusal(offered, withoutTls13);
}

// A TLS probe run beside an attempt that has not ended within kTlsGrace,
// on a thread of its own: a server that chooses TLS 1.3 leaves the driver
// waiting for the rest of its handshake until its time-out. The thread
// owns what it uses; nobody waits for it.
class TlsCheck {
public:
    static std::shared_ptr<TlsCheck> Start(const DataSource& server, std::chrono::milliseconds budget) {
        auto check = std::make_shared<TlsCheck>();
        std::thread([check, server, budget] {
            std::optional<std::string> refusal = RefusesDriversTls(server, budget);
            std::lock_guard lock(check->mutex_);
            check->refusal_ = std::move(refusal);
            check->done_ = true;
        }).detach();
        return check;
    }
    bool Done() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    std::optional<std::string> Refusal() {
        std::lock_guard lock(mutex_);
        return refusal_;
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    std::optional<std::string> refusal_;
};

// The driver's part of an attempt; on failure returns the error text.
std::string Connect(Handles& handles, const SqlServerLogin& login, std::chrono::milliseconds timeout,
                    std::chrono::steady_clock::time_point deadline, FailureKind& kind) {
    kind = FailureKind::NoDriver;
    const DriverManager* const found = LoadedDriverManager();
    if (found == nullptr) return "Cannot connect to the database: the ODBC driver manager is not available";
    const DriverManager& odbc = *found;
    handles.odbc = found;
    if (!SQL_SUCCEEDED(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles.env))) {
        handles.env = SQL_NULL_HENV;
        return "Cannot connect to the database: the ODBC driver manager is not available";
    }
    odbc.SetEnvAttr(handles.env, SQL_ATTR_ODBC_VERSION,
                    reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0);

    const auto driver = ChooseDriver(InstalledDrivers(odbc, handles.env));
    if (!driver) return "Cannot connect to the database: no ODBC driver for SQL Server is installed";

    kind = FailureKind::Other;
    if (!SQL_SUCCEEDED(odbc.AllocHandle(SQL_HANDLE_DBC, handles.env, &handles.dbc))) {
        handles.dbc = SQL_NULL_HDBC;
        return "Cannot connect to the database: " + DescribeRecords(Diagnostics(odbc, SQL_HANDLE_ENV, handles.env));
    }
    // The caller's deadline is the exact bound and what ends a silent
    // attempt; the driver's own time-out, a whole second past it, only ends
    // an attempt abandoned at the deadline. A time-out of 0 means no limit:
    // the caller then waits for the driver alone.
    const auto seconds = static_cast<std::uintptr_t>(timeout.count() <= 0 ? 0 : (timeout.count() + 999) / 1000 + 1);
    odbc.SetConnectAttrW(handles.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
    odbc.SetConnectAttrW(handles.dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds),
                         SQL_IS_UINTEGER);
    // A trace of the connect call would hold the connection string.
    odbc.SetConnectAttrW(handles.dbc, SQL_ATTR_TRACE,
                         reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OPT_TRACE_OFF)), SQL_IS_UINTEGER);

    const SQLRETURN rc = ConnectDriver(odbc, handles.dbc, *driver, login);
    if (SQL_SUCCEEDED(rc)) {
        handles.connected = true;
        return {};
    }
    const std::vector<DiagnosticRecord> records = Diagnostics(odbc, SQL_HANDLE_DBC, handles.dbc, login.password);
    AttemptFacts facts = FactsOf(login);
    if (const auto budget = ProbeBudget(login.server, records, deadline)) {
        facts.offersNoEncryption = OffersNoEncryption(login.server, *budget);
        if (!facts.offersNoEncryption) {
            if (const auto left = ProbeBudget(login.server, records, deadline)) {
                facts.tlsRefusal = RefusesDriversTls(login.server, *left).value_or("");
            }
        }
    }
    kind = ClassifyFailure(records, facts);
    return DescribeFailure(records, facts);
}

void RunAttempt(const std::shared_ptr<Attempt>& attempt, const SqlServerLogin& login, std::chrono::milliseconds timeout,
                std::chrono::steady_clock::time_point deadline) {
    Handles handles;
    std::string error;
    FailureKind kind = FailureKind::Other;
    std::optional<LoginField> notCarried;
    try {
        error = Connect(handles, login, timeout, deadline, kind);
    } catch (const FieldNotCarried& e) {
        notCarried = e.Field();
        error = e.what();
    } catch (const std::exception& e) {
        error = std::string("Cannot connect to the database: ") + e.what();
    }
    if (!error.empty()) handles.Release();

    std::unique_lock lock(attempt->mutex);
    if (attempt->abandoned) {
        lock.unlock();
        handles.Release();
        return;
    }
    attempt->handles = handles;
    attempt->error = std::move(error);
    attempt->kind = kind;
    attempt->notCarried = notCarried;
    attempt->done = true;
    attempt->finished.notify_all();
}

} // namespace

struct DatabaseConnection::Impl {
    std::u16string connectionString;
    std::chrono::milliseconds timeout = kDefaultTimeout;
    Handles handles;
};

DatabaseConnection::DatabaseConnection() : impl_(std::make_unique<Impl>()) {
    // Once here, on the thread that makes the connection, so that an Open
    // run on a worker thread later finds nothing left to unset.
    ScrubDriverEnvironment();
}

DatabaseConnection::~DatabaseConnection() { Close(); }

void DatabaseConnection::Close() { impl_->handles.Release(); }

void DatabaseConnection::SetConnectionString(std::u16string text) { impl_->connectionString = std::move(text); }

void DatabaseConnection::Open() {
    if (Connected()) throw Error("The connection is already open");
    const auto deadline = std::chrono::steady_clock::now() + impl_->timeout;
    const SqlServerLogin login = ParseSqlServerConnectionString(impl_->connectionString);

    ScrubDriverEnvironment();
    UseOwnDataSources();
    auto attempt = std::make_shared<Attempt>();
    // The driver's connect runs on its own thread so that the deadline holds
    // whatever the driver does (name lookup, one address after another).
    try {
        const auto until = impl_->timeout.count() <= 0 ? std::chrono::steady_clock::time_point::max() : deadline;
        std::thread(RunAttempt, attempt, login, impl_->timeout, until).detach();
    } catch (const std::system_error& e) {
        throw Error(std::string("Cannot connect to the database: no thread for the attempt: ") + e.what());
    }

    // A named instance without a port: its host's browser may say at once
    // that it has no such instance. Asked only when the driver has not
    // opened within a moment, so that a good instance's Test costs nothing
    // more (the browser would otherwise serve this question before the
    // driver's own), or when the driver failed.
    const bool checkable = !login.server.instance.empty() && !login.server.port;
    const auto checkFrom = std::chrono::steady_clock::now() + kBrowserGrace;
    bool checkTried = false;
    std::optional<InstanceCheck> check;
    // Where the port is known, a driver still inside after kTlsGrace has
    // the server's TLS looked at too: a server that chooses TLS 1.3 would
    // keep it there until its time-out.
    const bool tlsCheckable = !checkable;
    const auto tlsFrom = std::chrono::steady_clock::now() + kTlsGrace;
    bool tlsTried = false;
    std::shared_ptr<TlsCheck> tls;
    std::unique_lock lock(attempt->mutex);
    const auto done = [&] { return attempt->done; };
    const bool bounded = impl_->timeout.count() > 0;
    for (;;) {
        const bool finished = attempt->done;
        if (finished && (attempt->error.empty() || attempt->notCarried)) break;
        const auto now = std::chrono::steady_clock::now();
        if (checkable && !checkTried && (finished || now >= checkFrom)) {
            checkTried = true;
            try {
                check.emplace(Utf16ToAnsiLossy(login.server.host), Utf16ToAnsiLossy(login.server.instance),
                              kBrowserWait);
            } catch (const std::system_error&) {
                // No thread for the question: the driver alone decides.
            }
        }
        if (tlsCheckable && !tlsTried && !finished && now >= tlsFrom && (!bounded || now < deadline)) {
            tlsTried = true;
            try {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
                tls = TlsCheck::Start(login.server, bounded ? std::min(left, kProbeWait) : kProbeWait);
            } catch (const std::system_error&) {
                // No thread for the probe: the driver alone decides.
            }
        }
        // Asked first, so that an answer arriving in between is not missed.
        const bool asking = check && !check->Settled();
        const bool tlsAsking = tls && !finished && !tls->Done();
        if (const auto refusal = check ? check->Refusal() : std::nullopt) {
            attempt->abandoned = !finished;
            throw ConnectionFailed(FailureKind::UnknownInstance,
                                   Utf16ToAnsiLossy(MaskSecret(AnsiToUtf16(*refusal), login.password)));
        }
        if (const auto refusal = tls && !finished ? tls->Refusal() : std::nullopt) {
            attempt->abandoned = true;
            AttemptFacts facts = FactsOf(login);
            facts.tlsRefusal = *refusal;
            throw ConnectionFailed(FailureKind::TlsFailed, DescribeFailure({}, facts));
        }
        // A failed attempt waits for the browser's word, which may be the
        // cause the driver does not tell (given no port for the instance,
        // FreeTDS fails at once).
        if (finished && !asking) break;
        if (bounded && now >= deadline) {
            if (finished) break;
            attempt->abandoned = true;
            throw ConnectionFailed(FailureKind::TimedOut,
                                   DescribeTimeout(impl_->timeout, FactsOf(login), check && !check->Answered()));
        }
        auto until = asking || tlsAsking         ? now + kBrowserPoll
                     : checkable && !checkTried  ? checkFrom
                     : tlsCheckable && !tlsTried ? tlsFrom
                                                 : deadline;
        if (bounded) until = std::min(until, deadline);
        if (finished) {
            attempt->finished.wait_until(lock, until); // a pause: nothing more comes from the attempt
        } else if (bounded || asking || tlsAsking || (checkable && !checkTried) || (tlsCheckable && !tlsTried)) {
            attempt->finished.wait_until(lock, until, done);
        } else {
            attempt->finished.wait(lock, done);
        }
    }
    if (attempt->notCarried) throw FieldNotCarried(*attempt->notCarried);
    if (!attempt->error.empty()) throw ConnectionFailed(attempt->kind, attempt->error);
    impl_->handles = attempt->handles;
}

bool DatabaseConnection::Connected() const { return impl_->handles.connected; }

DatabaseConnection::DatabaseNames DatabaseConnection::QueryDatabaseNames(std::chrono::milliseconds timeout) {
    if (!Connected()) throw Error("The connection is not open");
    const DriverManager& odbc = *impl_->handles.odbc;
    // The names of the databases the login may open, which the server
    // checks itself; the text is fixed, nothing of the operator's is in it.
    static constexpr char16_t kQuery[] = u"SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = 1 ORDER BY name";
    // Room for a name as long as a database name can be, and one more
    // character, by which a longer name shows as cut.
    constexpr std::size_t kMaxName = 128;

    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(odbc.AllocHandle(SQL_HANDLE_STMT, impl_->handles.dbc, &stmt))) {
        throw ConnectionFailed(FailureKind::QueryFailed,
                               "Cannot list the databases: " +
                                   DescribeRecords(Diagnostics(odbc, SQL_HANDLE_DBC, impl_->handles.dbc)));
    }
    struct Statement {
        const DriverManager& odbc;
        SQLHSTMT stmt;
        ~Statement() { odbc.FreeHandle(SQL_HANDLE_STMT, stmt); }
    } owned{odbc, stmt};
    const auto failed = [&] {
        return ConnectionFailed(FailureKind::QueryFailed,
                                "Cannot list the databases: the server answered the catalog query "
                                "with: " +
                                    DescribeRecords(Diagnostics(odbc, SQL_HANDLE_STMT, stmt)));
    };
    const auto seconds = static_cast<std::uintptr_t>(timeout.count() <= 0 ? 1 : (timeout.count() + 999) / 1000);
    odbc.SetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
    std::u16string query(kQuery);
    if (!SQL_SUCCEEDED(odbc.ExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(query.data()), SQL_NTS))) throw failed();

    DatabaseNames found;
    for (;;) {
        const SQLRETURN fetched = odbc.Fetch(stmt);
        if (fetched == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(fetched)) throw failed();
        if (found.names.size() == kMaxDatabases) {
            found.incomplete = true; // a server holds no more: the rest is not a catalog
            break;
        }
        SQLWCHAR name[kMaxName + 2] = {};
        SQLLEN length = 0;
        const SQLRETURN got = odbc.GetData(stmt, 1, SQL_C_WCHAR, name, sizeof name, &length);
        if (!SQL_SUCCEEDED(got)) throw failed();
        if (length == SQL_NULL_DATA) continue;
        // The length is in bytes; past the buffer, or unknown, is too long.
        if (length == SQL_NO_TOTAL || length < 0 || static_cast<std::size_t>(length) > kMaxName * sizeof(SQLWCHAR)) {
            found.incomplete = true;
            continue;
        }
        found.names.push_back(FromWide(name, static_cast<SQLSMALLINT>(length / sizeof(SQLWCHAR))));
    }
    return found;
}

void DatabaseConnection::SetConnectTimeout(std::chrono::milliseconds timeout) { impl_->timeout = timeout; }

std::chrono::milliseconds DatabaseConnection::ConnectTimeout() const { return impl_->timeout; }

} // namespace tolvex::platform
