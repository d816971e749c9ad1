// The connection layer through the real driver (unixODBC + FreeTDS) against
// the test TDS server on the loopback interface.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"
#include "TdsTestServer.h"
#include "support/Child.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <algorithm>
#include <iterator>
#include <arpa/inet.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The sanitizers' count of the bytes their allocator hands out; absent
// (null) without them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace tolvex {
namespace {

using platform::DatabaseConnection;
using test::TdsLogin;
using test::TdsMode;
using test::TdsTestServer;

std::string Port(std::uint16_t port) { return std::to_string(port); }

ConnectionSettings Settings(std::string server, std::string database = "erp", std::string login = "sa",
                            std::string password = "secret") {
    return ConnectionSettings{std::move(server), std::move(database), std::move(login), std::move(password), ""};
}

// Opens as the window does: the built string, converted to UTF-16. Returns
// the error text, or none when the connection opened.
std::optional<std::string> Open(DatabaseConnection& connection, const ConnectionSettings& settings) {
    connection.SetConnectionString(platform::AnsiToUtf16(BuildConnectionString(settings)));
    try {
        connection.Open();
        return std::nullopt;
    } catch (const Error& e) {
        return std::string(e.what());
    }
}

TdsTestServer::Options Accepting(std::u16string user = u"sa", std::u16string password = u"secret",
                                 std::vector<std::u16string> databases = {u"erp"}) {
    TdsTestServer::Options options;
    options.user = std::move(user);
    options.password = std::move(password);
    options.databases = std::move(databases);
    return options;
}

struct Outcome {
    const char* name;
    TdsMode mode;
    std::string password;
    std::string database;
    const char* errorPart; // nullptr: opens
};

void PrintTo(const Outcome& outcome, std::ostream* out) { *out << outcome.name; }

class OpenOutcomeTest : public ::testing::TestWithParam<Outcome> {};

TEST_P(OpenOutcomeTest, OpensOrRaises) {
    TdsTestServer::Options options = Accepting();
    options.mode = GetParam().mode;
    TdsTestServer server(options);
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));

    const auto error =
        Open(connection, Settings("127.0.0.1," + Port(server.Port()), GetParam().database, "sa", GetParam().password));
    if (GetParam().errorPart == nullptr) {
        EXPECT_FALSE(error) << *error;
        EXPECT_TRUE(connection.Connected());
        connection.Close();
        EXPECT_FALSE(connection.Connected());
    } else {
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(GetParam().errorPart), std::string::npos) << *error;
        EXPECT_FALSE(connection.Connected());
    }
    if (GetParam().mode != TdsMode::CloseAtOnce) {
        // One login per attempt: no silent retry with other settings.
        const std::vector<TdsLogin> expected = {
            {u"sa", platform::AnsiToUtf16(GetParam().password), platform::AnsiToUtf16(GetParam().database)}};
        EXPECT_EQ(server.Logins(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenOutcomeTest,
    ::testing::Values(Outcome{"success", TdsMode::Accept, "secret", "erp", nullptr},
                      Outcome{"database_name_case_insensitive", TdsMode::Accept, "secret", "ERP", nullptr},
                      Outcome{"wrong_password", TdsMode::Accept, "Secret", "erp", "18456"},
                      Outcome{"server_refuses_every_password", TdsMode::WrongPassword, "secret", "erp", "18456"},
                      Outcome{"database_not_on_server", TdsMode::Accept, "secret", "erp2", "4060"},
                      Outcome{"server_refuses_database", TdsMode::UnknownDatabase, "secret", "erp", "4060"},
                      Outcome{"server_closes_at_once", TdsMode::CloseAtOnce, "secret", "erp", "native error 20002"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseConnectionTest, ClosedPortFailsWithTheDriversErrorNotTheDeadline) {
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(30));
    const auto error = Open(connection, Settings("127.0.0.1," + Port(test::ClosedPort())));
    ASSERT_TRUE(error);
    // Refused at once: the driver's diagnostic, not our deadline's.
    EXPECT_EQ(error->find("no answer within"), std::string::npos) << *error;
    EXPECT_NE(error->find("[08001]"), std::string::npos) << *error;
    EXPECT_FALSE(connection.Connected());
}

// How long an Open against `server` took, and what it raised.
struct Timed {
    std::chrono::milliseconds elapsed;
    std::optional<std::string> error;
};
Timed TimedOpen(DatabaseConnection& connection, const std::string& server) {
    const auto start = std::chrono::steady_clock::now();
    auto error = Open(connection, Settings(server));
    return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start),
            std::move(error)};
}

// The operator waits at most the deadline: the attempt ends at it, by the
// program's own deadline (the driver's login time-out, whole seconds
// rounded up, comes later), and not much after it.
void ExpectEndsAtTheDeadline(const Timed& timed, std::chrono::milliseconds deadline) {
    ASSERT_TRUE(timed.error);
    const std::string said = deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + " s"
                                                          : std::to_string(deadline.count()) + " ms";
    EXPECT_NE(timed.error->find("no answer within " + said), std::string::npos) << *timed.error;
    EXPECT_GE(timed.elapsed, deadline);
    EXPECT_LT(timed.elapsed, deadline + std::chrono::milliseconds(1000));
}

TEST(DatabaseConnectionTest, SilentServerFailsAtTheDeadline) {
    TdsTestServer::Options options = Accepting();
    options.mode = TdsMode::Silent;
    TdsTestServer server(options);
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::milliseconds(1500));
    ExpectEndsAtTheDeadline(TimedOpen(connection, "127.0.0.1," + Port(server.Port())), std::chrono::milliseconds(1500));
    EXPECT_FALSE(connection.Connected());
}

// The real 15 seconds, unless set otherwise.
TEST(DatabaseConnectionTest, TheDefaultDeadlineIs15Seconds) {
    TdsTestServer::Options options = Accepting();
    options.mode = TdsMode::Silent;
    TdsTestServer server(options);
    DatabaseConnection connection;
    ExpectEndsAtTheDeadline(TimedOpen(connection, "127.0.0.1," + Port(server.Port())),
                            std::chrono::milliseconds(15000));
}

// A name server that takes the question and never answers: the name lookup
// is part of the attempt and ends at the deadline too. In a child with mount
// and network namespaces of its own, where resolv.conf names a responder of
// the test's on a loopback address that no other test or program can hold
// (port 53 needs root, as the mount does).
TEST(DatabaseConnectionTest, ANameLookupThatNeverAnswersEndsAtTheDeadline) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root for mount and network namespaces and port 53";
    const test::TempFolder folder;
    const std::string resolvConf = folder / "resolv.conf";
    std::ofstream(resolvConf) << "nameserver 127.0.0.77\noptions timeout:30 attempts:5\n";
    const auto failed = [](const std::string& what) { return "setup: " + what + ": " + std::strerror(errno); };
    const test::ChildOutcome outcome = test::RunInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return failed("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making / private");
        if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            return failed("bind mount");
        // The child ends while its attempt is still inside the driver: the
        // data source folder it leaves goes with a /dev/shm of its own.
        if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            return failed("mounting a tmpfs on /dev/shm");
        ::unsetenv("XDG_RUNTIME_DIR");
        // A new network namespace's loopback is down and has no address yet.
        ifreq loopback{};
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &loopback) != 0) return failed("reading lo's flags");
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0) return failed("bringing lo up");
        ::close(control);
        const int responder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(0x7F00004D); // 127.0.0.77
        if (responder < 0 || ::bind(responder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return failed("binding 127.0.0.77:53");
        }
        // Reads every question, answers none.
        std::thread([responder] {
            char question[512];
            while (::recv(responder, question, sizeof question, 0) >= 0) {}
        }).detach();
        DatabaseConnection connection;
        connection.SetConnectTimeout(std::chrono::milliseconds(1500));
        const Timed timed = TimedOpen(connection, "never-answered.example.com,1433");
        return std::to_string(timed.elapsed.count()) + " " + timed.error.value_or("opened");
    });
    ASSERT_TRUE(outcome.Ended()) << outcome.text;
    ASSERT_NE(outcome.text.rfind("setup: ", 0), 0u) << outcome.text;
    long long elapsed = -1;
    const char* const text = outcome.text.data();
    const auto [end, parsed] = std::from_chars(text, text + outcome.text.size(), elapsed);
    ASSERT_TRUE(parsed == std::errc() && end != text + outcome.text.size() && *end == ' ') << outcome.text;
    ExpectEndsAtTheDeadline({std::chrono::milliseconds(elapsed), std::string(end + 1)},
                            std::chrono::milliseconds(1500));
}

// After the deadline the attempt's thread goes on alone inside the driver
// (until the driver's own time-out). The next Test, started at once against
// a good server, must work; and the connection destroyed while such threads
// are still inside the driver must leave them nothing to touch (the
// sanitizer build runs this too).
TEST(DatabaseConnectionTest, AnAbandonedAttemptTouchesNeitherTheNextTestNorItsOwner) {
    TdsTestServer::Options options = Accepting();
    options.mode = TdsMode::Silent;
    TdsTestServer silent(options);
    TdsTestServer good(Accepting());
    const std::string silentAddress = "127.0.0.1," + Port(silent.Port());
    auto connection = std::make_unique<DatabaseConnection>();
    constexpr std::chrono::milliseconds shortDeadline{300};

    connection->SetConnectTimeout(shortDeadline);
    ExpectEndsAtTheDeadline(TimedOpen(*connection, silentAddress), shortDeadline);
    connection->SetConnectTimeout(std::chrono::seconds(10));
    const auto error = Open(*connection, Settings("127.0.0.1," + Port(good.Port())));
    EXPECT_FALSE(error) << *error;
    EXPECT_TRUE(connection->Connected());
    connection->Close();
    EXPECT_EQ(good.Logins().size(), 1u);

    connection->SetConnectTimeout(shortDeadline);
    ExpectEndsAtTheDeadline(TimedOpen(*connection, silentAddress), shortDeadline);
    connection.reset();
    // The abandoned threads end by the driver's time-out (the deadline
    // rounded up, plus a second); whatever they touch then must still be
    // theirs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// Threads of this process, as the kernel lists them.
std::size_t ThreadCount() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Bytes the heap hands out now: the sanitizer's allocator in that build.
std::size_t HeapInUse() {
    if (&__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Waits up to `limit` for the process to be down to `threads` again.
bool ThreadsBackTo(std::size_t threads, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ThreadCount() > threads && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ThreadCount() <= threads;
}

// Ten Tests in a row against a silent server, as an operator who keeps
// clicking would make them: each abandoned thread ends by the driver's
// time-out, so no more are alive at once than fit in it, none is left
// afterwards, and what they held is given back.
TEST(DatabaseConnectionTest, TenAbandonedAttemptsLeaveNoThreadAndNoMemoryBehind) {
    TdsTestServer::Options options = Accepting();
    options.mode = TdsMode::Silent;
    TdsTestServer silent(options);
    const std::string silentAddress = "127.0.0.1," + Port(silent.Port());
    DatabaseConnection connection;
    constexpr std::chrono::milliseconds deadline{300};
    // The driver's time-out: the deadline in whole seconds, and one more.
    constexpr std::chrono::milliseconds driverTimeOut{2000};
    connection.SetConnectTimeout(deadline);

    // One attempt first, so that what the driver keeps for the whole process
    // (its library, its tables) is there before anything is counted.
    const std::size_t threads = ThreadCount();
    ExpectEndsAtTheDeadline(TimedOpen(connection, silentAddress), deadline);
    ASSERT_TRUE(ThreadsBackTo(threads, driverTimeOut + std::chrono::milliseconds(1500)));
    const std::size_t heap = HeapInUse();

    std::size_t most = threads;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ExpectEndsAtTheDeadline(TimedOpen(connection, silentAddress), deadline);
        most = std::max(most, ThreadCount());
    }
    // Each lives about the driver's time-out: some seven at once, eight
    // with a slow start; ten when none ends.
    EXPECT_LE(most - threads, static_cast<std::size_t>(driverTimeOut / deadline + 2))
        << "more threads alive at once than the driver's time-out leaves";
    EXPECT_TRUE(ThreadsBackTo(threads, driverTimeOut + std::chrono::milliseconds(1500)))
        << ThreadCount() - threads << " threads still there after the driver's time-out";
    // Some 17 KB stay after the first ten attempts of a process; an
    // attempt's handles alone are some 80 KB.
    EXPECT_LT(HeapInUse(), heap + 32 * 1024) << "the heap grew by " << HeapInUse() - heap << " bytes";
}

// Values that would break or redirect a connection string reach the server
// exactly as typed (after the trim), whatever their characters: the user and
// password go to SQLConnect as they are, the database into the attempt's own
// data source. Among them passwords as generators and policies make them.
TEST(DatabaseConnectionTest, AwkwardValuesReachTheServerExactly) {
    const std::string longPassword = [] {
        std::string text;
        for (int i = 0; text.size() < 128; ++i) text += "}{;=\"'"[i % 6] + std::string("Aa9");
        return text.substr(0, 128);
    }();
    const struct {
        std::string login, password, database;
    } cases[] = {
        {"sa", "a;Data Source=10.9.9.9;b", "erp"},
        {"o'brien", "say \"hi\"", "it's \"db\""},
        {"{sa", "p}w{", "{db;"},
        {"s}a", "x}DRIVER=/tmp/x.so", "d}b=c"},
        {"sa", "==lead", "a=b"},
        {"  sa  ", "  in ner  ", " erp "},
        {"\xD3\xC3\xBB\xA7", "\xC3\xDC\xC2\xEB;\xA1\xA1",
         "\xCA\xFD\xBE\xDD\xBF\xE2\xA1\xA1"}, // 用户, 密码;　, 数据库　
        {"sa", "}", "{"},
        // Once refused: no form of connection string carried them to FreeTDS.
        {"sa", "a}b;c", "erp"},
        {"sa", "x}DRIVER=/tmp/x.so;", "erp"},
        {"{sa}", "{lead}", "a};DSN=x"},
        {"x}};DSN=evil", "}};{{", "[odbc]"},
        {"sa", "\"}=;'{", "#db;x"},
        {"sa", "\xC3\xDC}\xC2\xEB;{\xA3\xBB", "\xCA\xFD};\xBE\xDD"}, // 密}码;{；, 数};据
        {"sa", "T7}q;Lm{=9vX\"k'2#Wp", "erp"},
        {"sa", longPassword, "erp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const TdsLogin expected{platform::AnsiToUtf16(Trim(c.login)), platform::AnsiToUtf16(Trim(c.password)),
                                platform::AnsiToUtf16(Trim(c.database))};
        TdsTestServer server(Accepting(expected.user, expected.password, {expected.database}));
        DatabaseConnection connection;
        connection.SetConnectTimeout(std::chrono::seconds(10));
        const auto error =
            Open(connection, Settings("127.0.0.1," + Port(server.Port()), c.database, c.login, c.password));
        EXPECT_FALSE(error) << *error;
        EXPECT_EQ(server.Logins(), std::vector<TdsLogin>{expected});
    }
}

// What no data source can hold (a line break, a NUL) is refused before any
// attempt, naming its field; nothing reaches the server. (The window refuses
// such text before; this layer does not rely on it.)
TEST(DatabaseConnectionTest, ALineBreakInTheDatabaseOrServerIsRefusedBeforeAnyAttempt) {
    TdsTestServer server(Accepting());
    const std::string address = "127.0.0.1," + Port(server.Port());
    const struct {
        std::u16string text;
        platform::LoginField field;
    } cases[] = {
        {u"Provider=SQLOLEDB.1;User ID=sa;Password=secret;Initial Catalog=\"erp\nDriver = /tmp/x.so\";Data Source=" +
             platform::AnsiToUtf16(address),
         platform::LoginField::Database},
        {u"Provider=SQLOLEDB.1;User ID=sa;Password=secret;Initial Catalog=erp;Data Source=\"127.0.0.1\n[x]\"",
         platform::LoginField::Server},
    };
    for (const auto& c : cases) {
        DatabaseConnection connection;
        connection.SetConnectionString(c.text);
        try {
            connection.Open();
            ADD_FAILURE() << "opened";
        } catch (const platform::FieldNotCarried& refusal) {
            EXPECT_EQ(refusal.Field(), c.field);
        }
    }
    EXPECT_TRUE(server.Logins().empty());
}

// The driver manager caches what it read of a data source for 20 seconds:
// Tests in a row against other servers (and back) each reach their own.
TEST(DatabaseConnectionTest, TestsInARowEachReachTheirOwnServer) {
    TdsTestServer first(Accepting());
    TdsTestServer second(Accepting());
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    for (const TdsTestServer* server : {&first, &second, &first, &second}) {
        const auto error = Open(connection, Settings("127.0.0.1," + Port(server->Port())));
        EXPECT_FALSE(error) << *error;
        connection.Close();
    }
    EXPECT_EQ(first.Logins().size(), 2u);
    EXPECT_EQ(second.Logins().size(), 2u);
    // A database is part of the data source too.
    const auto error = Open(connection, Settings("127.0.0.1," + Port(first.Port()), "elsewhere"));
    ASSERT_TRUE(error);
    EXPECT_EQ(first.Logins().back().database, u"elsewhere");
}

// The data source lives in a file of the program's own that only this user
// can read, holds no user or password, and is there while an attempt is
// inside the driver (here one abandoned against a silent server), and no
// longer: file and folder go with the last such attempt.
TEST(DatabaseConnectionTest, TheDataSourceFileIsPrivateAndHoldsNoCredentials) {
    TdsTestServer::Options options = Accepting();
    options.mode = TdsMode::Silent;
    TdsTestServer silent(options);
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::milliseconds(300));
    ASSERT_TRUE(Open(connection, Settings("127.0.0.1," + Port(silent.Port()), "erp", "Us3r-N4me", "Pa55-w0rd")));

    const char* file = std::getenv("ODBCINI");
    ASSERT_NE(file, nullptr);
    const std::filesystem::path path(file);
    std::ifstream in(path);
    const std::string during((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(during.find("Port = " + Port(silent.Port()) + "\n"), std::string::npos) << during;
    EXPECT_EQ(during.find("Us3r-N4me"), std::string::npos) << during;
    EXPECT_EQ(during.find("Pa55-w0rd"), std::string::npos) << during;
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::status(path.parent_path()).permissions(), perms::owner_all);

    // The driver's own time-out ends the abandoned attempt (the deadline
    // rounded up to seconds, and one more).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::exists(path.parent_path()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(std::filesystem::exists(path.parent_path())) << "the folder outlived the attempt";
}

// The login names the program and the computer, so that the server's
// sessions show who is testing. FreeTDS takes no application name from a
// data source, so on this route only the computer's name is sent.
TEST(DatabaseConnectionTest, TheLoginNamesTheComputer) {
    TdsTestServer server(Accepting());
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    ASSERT_FALSE(Open(connection, Settings("127.0.0.1," + Port(server.Port()))));
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const auto names = server.ClientNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].host, platform::AnsiToUtf16(host));
}

TEST(DatabaseConnectionTest, AcceptsServerNameForms) {
    TdsTestServer::Options options = Accepting();
    options.ipv6 = true;
    TdsTestServer server(options);
    const std::string port = Port(server.Port());
    std::vector<std::string> forms = {"127.0.0.1," + port, "tcp:127.0.0.1," + port, "TCP:localhost," + port,
                                      "localhost," + port, "(local)," + port,       ".," + port};
    if (server.ListensOnIpv6()) {
        forms.insert(forms.end(), {"::1," + port, "[::1]," + port, "tcp:[::1]," + port});
    }
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        DatabaseConnection connection;
        connection.SetConnectTimeout(std::chrono::seconds(10));
        const auto error = Open(connection, Settings(form));
        EXPECT_FALSE(error) << *error;
        EXPECT_TRUE(connection.Connected());
    }
    EXPECT_EQ(server.Logins().size(), forms.size());
    // Said, not passed over: a machine without ::1 did not try those forms.
    if (!server.ListensOnIpv6()) GTEST_SKIP() << "no ::1 on this machine: the IPv6 forms were not tried";
}

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(DatabaseConnectionTest, FreeTdsVariablesNeitherRedirectNorLog) {
    TdsTestServer target(Accepting());
    TdsTestServer decoy(Accepting());
    const std::filesystem::path dump =
        std::filesystem::temp_directory_path() / ("tolvex_tdsdump_" + std::to_string(getpid()));
    std::filesystem::remove(dump);
    {
        ScopedVariable port("TDSPORT", Port(decoy.Port()));
        ScopedVariable host("TDSHOST", "127.0.0.2");
        ScopedVariable version("TDSVER", "5.0");
        ScopedVariable dumpFile("TDSDUMP", dump.string());
        ScopedVariable dumpConfig("TDSDUMPCONFIG", dump.string());
        DatabaseConnection connection;
        connection.SetConnectTimeout(std::chrono::seconds(10));
        const auto error = Open(connection, Settings("127.0.0.1," + Port(target.Port())));
        EXPECT_FALSE(error) << *error;
    }
    EXPECT_EQ(target.Logins().size(), 1u);
    EXPECT_TRUE(decoy.Logins().empty());
    const bool dumped = std::filesystem::exists(dump);
    std::filesystem::remove(dump);
    EXPECT_FALSE(dumped) << "the driver wrote a dump file";
}

// unixODBC traces every call when its odbcinst.ini says so (and masks only
// a plain PWD=...); the connect call must not be traced. unixODBC reads its
// ini files once per process, so the check runs in a fresh one.
TEST(DatabaseConnectionTest, DriverManagerTraceNeverHoldsThePassword) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TdsTestServer server(Accepting(u"sa", u"Tr4ce;Me"));
    // The child runs this test again from the start: it takes the folder
    // from its parent.
    if (std::getenv("TOLVEX_TEST_ODBCSYS") == nullptr) {
        const auto name = "tolvex_odbcsys_" + std::to_string(getpid());
        setenv("TOLVEX_TEST_ODBCSYS", (std::filesystem::temp_directory_path() / name).c_str(), 1);
    }
    const std::filesystem::path folder = std::getenv("TOLVEX_TEST_ODBCSYS");
    std::filesystem::create_directories(folder);
    const std::filesystem::path trace = folder / "trace.log";
    std::ofstream(folder / "odbcinst.ini")
        << "[ODBC]\nTrace=Yes\nTraceFile=" << trace.string() << "\n\n[FreeTDS]\nDriver=libtdsodbc.so\n";
    const auto openTraced = [&] {
        setenv("ODBCSYSINI", folder.string().c_str(), 1);
        DatabaseConnection connection;
        connection.SetConnectTimeout(std::chrono::seconds(10));
        const auto error = Open(connection, Settings("127.0.0.1," + Port(server.Port()), "erp", "sa", "Tr4ce;Me"));
        if (error) std::fprintf(stderr, "%s\n", error->c_str());
        std::exit(error ? 1 : 0);
    };
    EXPECT_EXIT(openTraced(), ::testing::ExitedWithCode(0), "");

    std::ifstream in(trace);
    const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    unsetenv("TOLVEX_TEST_ODBCSYS");
    ASSERT_NE(traced.find("SQLAllocHandle"), std::string::npos) << "no trace: the check would prove nothing";
    EXPECT_EQ(traced.find("Tr4ce"), std::string::npos);
    EXPECT_EQ(traced.find("SQLDriverConnect"), std::string::npos);
    EXPECT_EQ(traced.find("SQLConnect"), std::string::npos);
}

TEST(DatabaseConnectionTest, ErrorsNeverHoldThePasswordOrTheConnectionString) {
    // The server echoes the user name in its message; the password must not
    // appear even when the driver repeats what it was given.
    TdsTestServer::Options options = Accepting();
    options.mode = TdsMode::WrongPassword;
    TdsTestServer server(options);
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    const auto error = Open(connection, Settings("127.0.0.1," + Port(server.Port()), "erp", "Hunter2x", "Hunter2x"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->find("Hunter2x"), std::string::npos) << *error;
    EXPECT_EQ(error->find("PWD"), std::string::npos) << *error;
    EXPECT_NE(error->find("18456"), std::string::npos) << *error;
}

TEST(DatabaseConnectionTest, RefusesNonSqlServerProviderWithoutContactingTheServer) {
    TdsTestServer server(Accepting());
    DatabaseConnection connection;
    connection.SetConnectionString(
        u"Provider=MSDASQL;Password=secret;User ID=sa;Initial Catalog=erp;Data Source=127.0.0.1," +
        platform::AnsiToUtf16(Port(server.Port())));
    EXPECT_THROW(connection.Open(), Error);
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(server.Logins().empty());
}

// The driver manager is loaded by the first Test, not at start-up: without
// its library the program still starts, and a Test says what is missing. In
// a new process (the death test's own), with the library's file masked in a
// mount namespace of that process alone.
TEST(DatabaseConnectionTest, WithoutTheDriverManagerATestSaysItIsMissing) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root for a mount namespace";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string library = std::filesystem::canonical(TOLVEX_ODBC_LIBRARY).string();
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("/dev/null", library.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::fputs("cannot mask the library", stderr);
                std::_Exit(2);
            }
            DatabaseConnection connection;
            std::fputs(Open(connection, Settings("127.0.0.1,1")).value_or("opened").c_str(), stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "Cannot connect to the database: the ODBC driver manager is not available");
}

TEST(DatabaseConnectionTest, OpenCloseLifecycle) {
    TdsTestServer server(Accepting());
    DatabaseConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(10));
    EXPECT_FALSE(connection.Connected());
    connection.Close(); // nothing when closed

    ASSERT_FALSE(Open(connection, Settings("127.0.0.1," + Port(server.Port()))));
    EXPECT_TRUE(connection.Connected());
    // A second Open on an open connection is refused and leaves it open.
    EXPECT_THROW(connection.Open(), Error);
    EXPECT_TRUE(connection.Connected());
    // Replacing the string does not close the connection.
    connection.SetConnectionString(u"Provider=SQLOLEDB.1;Data Source=elsewhere");
    EXPECT_TRUE(connection.Connected());
    connection.Close();
    connection.Close();
    EXPECT_FALSE(connection.Connected());

    // Reusable after Close, and a failed Open leaves it closed.
    ASSERT_FALSE(Open(connection, Settings("127.0.0.1," + Port(server.Port()))));
    connection.Close();
    EXPECT_TRUE(Open(connection, Settings("127.0.0.1," + Port(server.Port()), "erp", "sa", "wrong")));
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(server.Logins().size(), 3u);
}

} // namespace
} // namespace tolvex
