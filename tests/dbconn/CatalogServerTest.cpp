// The test server's answer to the catalog query, as two real clients read
// it: FreeTDS's tsql (its own TDS code) and unixODBC's isql through the
// FreeTDS driver, which sends the query as a plain batch or, prepared, in
// sp_prepexec. Each case runs them all and compares the rows they print,
// in order, and the row count they report.
#include "TdsTestServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using test::TdsTestServer;
using test::ToUtf8;

std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

const char kCatalogQuery[] = "SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = 1 ORDER BY name";

struct Finished {
    std::string output; // standard output and error together
    std::chrono::milliseconds took{};
};

// Runs a client with `input` on its standard input and `environment` as
// its whole environment; killed if it has not ended within a minute.
Finished RunClient(const std::vector<std::string>& arguments, const std::string& input,
                   const std::vector<std::string>& environment) {
    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environmentCopy = environment;
    std::vector<char*> argv;
    for (std::string& argument : argumentCopy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environmentCopy) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        dup2(fromChild[1], STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) throw std::runtime_error("cannot fork");
    std::signal(SIGPIPE, SIG_IGN);
    (void)!write(toChild[1], input.data(), input.size());
    close(toChild[1]);

    Finished finished;
    const auto deadline = start + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fromChild[0], POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0) continue;
        char buffer[65536];
        const ssize_t got = read(fromChild[0], buffer, sizeof buffer);
        if (got <= 0) break;
        finished.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(fromChild[0]);
    kill(pid, SIGKILL); // only if it outlived the deadline: it has ended otherwise
    int status = 0;
    waitpid(pid, &status, 0);
    finished.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return finished;
}

// What a client printed of the result: the rows of its one column and the
// row count it reported (none when it reported none).
struct Result {
    std::vector<std::string> rows;
    std::optional<long> count;
    std::string output;
    std::chrono::milliseconds took{};
};

// tsql starts a line with a prompt for each line of input it read meanwhile
// ("1> 2> ").
std::string WithoutPrompts(std::string line) {
    while (true) {
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string::npos || line.compare(digits, 2, "> ") != 0) return line;
        line.erase(0, digits + 2);
    }
}

// The number N of a line that is exactly before + N + one of `afters`.
std::optional<long> Number(const std::string& line, std::string_view before,
                           std::initializer_list<std::string_view> afters) {
    if (!line.starts_with(before)) return std::nullopt;
    for (const std::string_view after : afters) {
        if (line.size() < before.size() + after.size() || !line.ends_with(after)) continue;
        const std::string digits = line.substr(before.size(), line.size() - before.size() - after.size());
        const bool negative = digits.starts_with('-');
        if (digits.size() == (negative ? 1u : 0u) ||
            digits.find_first_not_of("0123456789", negative ? 1 : 0) != std::string::npos)
            continue;
        return std::stol(digits);
    }
    return std::nullopt;
}

struct Login {
    std::u16string user;
    std::u16string password;
};

// The clients read only the configuration files of their own folder.
class Clients {
public:
    Clients() {
        std::ofstream(folder_.path() / "odbcinst.ini") << "[FreeTDS]\nDriver=libtdsodbc.so\n";
        std::ofstream(folder_.path() / "odbc.ini") << "";
        std::ofstream(folder_.path() / "freetds.conf") << "[global]\n\ttds version = 7.4\n";
        const char* path = std::getenv("PATH");
        environment_ = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                        "LANG=C.UTF-8",
                        "HOME=" + folder_.path().string(),
                        "ODBCSYSINI=" + folder_.path().string(),
                        "ODBCINI=" + (folder_.path() / "odbc.ini").string(),
                        "FREETDSCONF=" + (folder_.path() / "freetds.conf").string(),
                        "TDSVER=7.4"};
    }

    // tsql prints its prompts ("1> 2> "), the column's name, the rows, then
    // "(N rows affected)".
    Result Tsql(const TdsTestServer& server, const Login& login, const std::string& sql) const {
        const Finished finished = RunClient({"tsql", "-H", "127.0.0.1", "-p", std::to_string(server.Port()), "-U",
                                             ToUtf8(login.user), "-P", ToUtf8(login.password)},
                                            sql + "\ngo\n", environment_);
        Result result{{}, std::nullopt, finished.output, finished.took};
        std::istringstream lines(finished.output);
        std::string line;
        bool inRows = false;
        while (std::getline(lines, line)) {
            line = WithoutPrompts(line);
            if (const auto count = Number(line, "(", {" rows affected)", " row affected)"})) {
                result.count = count;
                inRows = false;
            } else if (inRows) {
                result.rows.push_back(line);
            } else if (line == "name") {
                inRows = true;
            }
        }
        return result;
    }

    // isql (-e: SQLExecDirect, a plain batch; else SQLPrepare and
    // SQLExecute) draws a table: a "| name |" header, a "| row |" line per
    // row, then "SQLRowCount returns N" and "N rows fetched", which must
    // agree.
    Result Isql(const TdsTestServer& server, const Login& login, const std::string& sql, bool prepared) const {
        const std::string connection = "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=" + std::to_string(server.Port()) +
                                       ";UID=" + ToUtf8(login.user) + ";PWD=" + ToUtf8(login.password) +
                                       ";TDS_Version=7.4;ClientCharset=UTF-8";
        std::vector<std::string> arguments = {"isql", "-v", "-b", "-k", connection};
        if (!prepared) arguments.push_back("-e");
        const Finished finished = RunClient(arguments, sql + "\n", environment_);
        Result result{{}, std::nullopt, finished.output, finished.took};
        std::istringstream lines(finished.output);
        std::string line;
        bool header = true;
        std::optional<long> rowCount;
        std::optional<long> fetched;
        while (std::getline(lines, line)) {
            if (line.size() >= 3 && line.starts_with("| ") && line.ends_with("|")) {
                const std::string cell = line.substr(2, line.find_last_not_of(' ', line.size() - 2) - 1);
                if (!header) result.rows.push_back(cell);
                header = false;
            } else if (const auto count = Number(line, "SQLRowCount returns ", {""})) {
                rowCount = count;
            } else if (const auto count = Number(line, "", {" rows fetched", " row fetched"})) {
                fetched = count;
            }
        }
        if (rowCount == fetched) result.count = fetched;
        return result;
    }

    const std::filesystem::path& Folder() const { return folder_.path(); }

private:
    test::TempFolder folder_;
    std::vector<std::string> environment_;
};

std::vector<std::string> Utf8(const std::vector<std::u16string>& names) {
    std::vector<std::string> out;
    for (const std::u16string& name : names) out.push_back(ToUtf8(name));
    return out;
}

std::vector<std::u16string> Generated(std::u16string first, int count) {
    std::vector<std::u16string> names = {std::move(first)};
    for (int n = 1; n <= count; ++n) {
        const std::string digits = std::to_string(n);
        const std::string name = "db" + std::string(5 - digits.size(), '0') + digits;
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

// Outside the BMP, and outside GBK.
const std::u16string kBeyondGbk = u"\U00020000\U0002A6A5库";

const Login kSa{u"sa", u"secret"};
const Login kAlice{u"alice", u"alice-pw"};
const Login kBob{u"bob", u"bob-pw"};

TdsTestServer::Options Shared() {
    TdsTestServer::Options options;
    options.extraLogins = {{kAlice.user, kAlice.password}, {kBob.user, kBob.password}};
    options.catalog = {u"shared"};
    options.catalogFor = {{u"alice", u"alice_only"}, {u"bob", u"Bob_Only"}, {u"alice", u"Accounts"}};
    return options;
}

TdsTestServer::Options With(void (*change)(TdsTestServer::Options&)) {
    TdsTestServer::Options options;
    change(options);
    return options;
}

TEST(CatalogServerTest, RealClientsReadTheCatalogAsConfigured) {
    // One case to a few lines; the formatter would give every field one.
    // clang-format off
    const struct {
        const char* what;
        TdsTestServer::Options options;
        Login login;
        std::string sql;
        std::vector<std::u16string> rows;
        std::optional<long> count;       // none: no count reported
        const char* error;               // what both clients must show, or null
        std::chrono::milliseconds after; // the rows come no sooner
    } cases[] = {
        {"a configured list, sorted ignoring case",
         With([](auto& o) { o.catalog = {u"Zeta", u"alpha", u"erp_2019", u"Beta", u"master"}; }),
         kSa, kCatalogQuery, {u"alpha", u"Beta", u"erp_2019", u"master", u"Zeta"}, 5, nullptr, 0ms},
        {"the main login sees only the shared names",
         Shared(), kSa, kCatalogQuery, {u"shared"}, 1, nullptr, 0ms},
        {"one extra login sees its own names",
         Shared(), kAlice, kCatalogQuery, {u"Accounts", u"alice_only", u"shared"}, 3, nullptr, 0ms},
        {"another extra login sees others",
         Shared(), kBob, kCatalogQuery, {u"Bob_Only", u"shared"}, 2, nullptr, 0ms},
        {"Chinese names, one beyond GBK",
         With([](auto& o) { o.catalog = {u"销售库", kBeyondGbk, u"报表_2024", u"HR"}; }),
         kSa, kCatalogQuery, {u"HR", u"报表_2024", u"销售库", kBeyondGbk}, 4, nullptr, 0ms},
        {"many rows across many packets",
         With([](auto& o) { o.catalog = {u"Archive"}; o.catalogGenerate = 3000; }),
         kSa, kCatalogQuery, Generated(u"Archive", 3000), 3001, nullptr, 0ms},
        {"a delayed answer",
         With([](auto& o) { o.catalog = {u"late"}; o.catalogDelay = 1500ms; }),
         kSa, kCatalogQuery, {u"late"}, 1, nullptr, 1500ms},
        {"a refused catalog",
         With([](auto& o) { o.catalog = {u"hidden"}; o.catalogFail = true; }),
         kSa, kCatalogQuery, {}, std::nullopt, "The SELECT permission was denied on the object 'databases'", 0ms},
        {"any case of the catalog's name",
         With([](auto& o) { o.catalog = {u"one"}; }),
         kSa, "select NAME from SYS.DATABASES", {u"one"}, 1, nullptr, 0ms},
    };
    // clang-format on
    const Clients clients;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TdsTestServer server(c.options);
        const Result results[] = {clients.Tsql(server, c.login, c.sql), clients.Isql(server, c.login, c.sql, false),
                                  clients.Isql(server, c.login, c.sql, true)};
        for (const Result& result : results) {
            SCOPED_TRACE(result.output.substr(0, 2000));
            EXPECT_EQ(result.rows, Utf8(c.rows));
            EXPECT_EQ(result.count, c.count);
            if (c.error) {
                EXPECT_NE(result.output.find(c.error), std::string::npos);
            }
            EXPECT_GE(result.took, c.after);
        }
        // Each client sent the query once, as it was typed (the prepared
        // one may then let its handle go).
        const std::u16string sql = U16(c.sql);
        std::vector<std::u16string> batches = server.Batches();
        batches.resize(std::min<std::size_t>(batches.size(), 3));
        EXPECT_EQ(batches, (std::vector<std::u16string>{sql + u"\n", sql, sql}));
    }
}

// A login alone queries nothing, and a batch that does not ask for the
// catalog gets no rows, though the server records it.
TEST(CatalogServerTest, OnlyTheCatalogQueryGetsRows) {
    TdsTestServer::Options options;
    options.catalog = {u"sales"};
    TdsTestServer server(options);
    const Clients clients;
    clients.Isql(server, kSa, "", false);
    ASSERT_FALSE(server.Logins().empty());
    EXPECT_EQ(server.Batches(), std::vector<std::u16string>{});

    const Result other = clients.Tsql(server, kSa, "SELECT name FROM sys.tables");
    EXPECT_EQ(other.rows, std::vector<std::string>{});
    EXPECT_EQ(other.count, std::nullopt);
    EXPECT_EQ(server.Batches(), std::vector<std::u16string>{u"SELECT name FROM sys.tables\n"});
}

// One ODBC connection through the FreeTDS driver, the driver manager
// reading the clients' folder.
class OdbcSession {
public:
    OdbcSession(const Clients& clients, const TdsTestServer& server)
        : sysIni_("ODBCSYSINI", clients.Folder().string()),
          userIni_("ODBCINI", (clients.Folder() / "odbc.ini").string()),
          freeTdsConf_("FREETDSCONF", (clients.Folder() / "freetds.conf").string()) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        std::string connection = "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=" + std::to_string(server.Port()) +
                                 ";UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset=UTF-8";
        connected_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    }
    ~OdbcSession() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    bool Connected() const { return connected_; }
    SQLHSTMT Statement() const { return stmt_; }

    SQLRETURN Execute(std::string sql) {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    }
    std::string State() const {
        SQLCHAR state[6] = {};
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, nullptr, nullptr, 0, nullptr);
        return reinterpret_cast<const char*>(state);
    }
    // The first column of every row, as UTF-8.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
            char cell[2048] = {};
            SQLLEN length = 0;
            SQLGetData(stmt_, 1, SQL_C_CHAR, cell, sizeof cell, &length);
            rows.emplace_back(cell);
        }
        return rows;
    }

private:
    test::ScopedEnv sysIni_;
    test::ScopedEnv userIni_;
    test::ScopedEnv freeTdsConf_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
};

// A client that gives up on a slow catalog answer (its query timeout sends
// an attention) has its connection back at once, not after the delay.
TEST(CatalogServerTest, AnAttentionEndsTheDelay) {
    TdsTestServer::Options options;
    options.catalog = {u"late"};
    options.catalogDelay = 60s;
    TdsTestServer server(options);
    const Clients clients;
    OdbcSession session(clients, server);
    ASSERT_TRUE(session.Connected());
    SQLSetStmtAttr(session.Statement(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Execute(kCatalogQuery), SQL_ERROR);
    EXPECT_EQ(session.State(), "HYT00");
    // The same connection takes the next batch straight away.
    const SQLRETURN rc = session.Execute("SET NOCOUNT ON");
    EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << rc;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(server.Batches(), (std::vector<std::u16string>{U16(kCatalogQuery), u"SET NOCOUNT ON"}));
}

// With a parameter the driver runs the query through sp_executesql, which
// returns the same rows.
TEST(CatalogServerTest, AParameterisedQueryGetsTheCatalog) {
    TdsTestServer::Options options;
    options.catalog = {u"sales", u"销售库", u"Archive"};
    TdsTestServer server(options);
    const Clients clients;
    OdbcSession session(clients, server);
    ASSERT_TRUE(session.Connected());
    SQLINTEGER one = 1;
    SQLBindParameter(session.Statement(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0, nullptr);
    const std::string query = "SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = ? ORDER BY name";
    ASSERT_TRUE(SQL_SUCCEEDED(session.Execute(query))) << session.State();
    EXPECT_EQ(session.Rows(), (std::vector<std::string>{"Archive", "sales", "销售库"}));
    SQLLEN count = 0;
    SQLRowCount(session.Statement(), &count);
    EXPECT_EQ(count, 3);
    // The driver names the parameter in the statement it sends.
    const std::vector<std::u16string> batches = server.Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(ToUtf8(batches[0]).find("SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = @"), 0u)
        << ToUtf8(batches[0]);
}

} // namespace
} // namespace tolvex
