#pragma once
// Runs tds_server (a small TDS 7.4 server) on 127.0.0.1 for one test: started
// by the constructor on a free port, stopped by the destructor. The server
// also stops by itself when this process dies (its standard input, a pipe
// from here, ends) and after five minutes in any case.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::test {

enum class TdsMode {
    Accept,          // logs in the configured user; error 18456 or 4060 otherwise
    WrongPassword,   // every login fails with error 18456
    UnknownDatabase, // every login fails with error 4060, then 18456
    Silent,          // accepts the connection, never answers
    CloseAtOnce,     // accepts the connection and closes it
};

// What the server offers in the pre-login exchange.
enum class TdsEncryption {
    None,     // cannot encrypt: everything in clear
    Login,    // encrypts the login packet, or the whole session when asked
    Required, // encrypts the whole session, drops a client that cannot
};

struct TdsLogin {
    std::u16string user;
    std::u16string password;
    std::u16string database;
    bool operator==(const TdsLogin&) const = default;
};

// The names a LOGIN7 gives for the client program and its computer.
struct TdsClientNames {
    std::u16string application;
    std::u16string host;
};

class TdsTestServer {
public:
    struct Options {
        TdsMode mode = TdsMode::Accept;
        std::u16string user = u"sa";
        std::u16string password = u"secret";
        std::vector<std::u16string> databases = {u"master"};
        bool ipv6 = false; // listen on ::1 too (when the system has it)
        // What SQL Server offers unless configured otherwise.
        TdsEncryption encryption = TdsEncryption::Login;
        // More logins the server accepts (user, password), with the same
        // database rules as the one above.
        std::vector<std::pair<std::u16string, std::u16string>> extraLogins{};
        // The server's catalog (what a query of sys.databases answers, in
        // case-insensitive order): databases every accepted login may open,
        // databases only one user may open (user, database), and that many
        // generated names db00001, db00002, ... Each may also be named at
        // login, like the databases above.
        std::vector<std::u16string> catalog{};
        std::vector<std::pair<std::u16string, std::u16string>> catalogFor{};
        std::size_t catalogGenerate = 0;
        // How long the catalog answer is held back (an attention ends the
        // wait), and whether error 229 (permission denied) comes instead.
        std::chrono::milliseconds catalogDelay{0};
        bool catalogFail = false;
        // The TLS versions it accepts, as "1.3" or "1.0-1.1"; empty for
        // TLS 1.2 and below, as SQL Server.
        std::string tlsVersions = {};
        // The cipher suites of TLS 1.2 and older it accepts, as an OpenSSL
        // cipher list; empty for OpenSSL's default.
        std::string tlsCiphers = {};
    };

    explicit TdsTestServer(const Options& options);
    ~TdsTestServer();
    TdsTestServer(const TdsTestServer&) = delete;
    TdsTestServer& operator=(const TdsTestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    bool ListensOnIpv6() const { return ipv6_; }

    // Every LOGIN7 received so far, in order, as the server decoded it.
    std::vector<TdsLogin> Logins() const;
    // The client's names of each of those logins, in the same order.
    std::vector<TdsClientNames> ClientNames() const;
    // The text of every SQL batch received so far, in order; for an RPC,
    // the statement it runs (sp_executesql, sp_prepexec) or the procedure's
    // name ("procedure N" when given by number).
    std::vector<std::u16string> Batches() const;

    // Every byte the server read from its clients' sockets so far, as it
    // crossed the loopback (before decryption).
    std::string RawBytesRead() const;

    // Where the server program is (for benchmarks that run it themselves).
    static std::string ProgramPath();

private:
    void Stop();

    int pid_ = -1;
    int stdinFd_ = -1;
    std::uint16_t port_ = 0;
    bool ipv6_ = false;
    std::string directory_;
    std::string recordPath_;
    std::string rawPath_;
};

// A loopback port nothing listens on (bound, then released).
std::uint16_t ClosedPort();

std::string ToUtf8(const std::u16string& text);

} // namespace tolvex::test
