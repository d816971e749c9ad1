#pragma once
// The database connection component: opens and closes a connection to SQL
// Server from an OLE DB style connection string. Over ODBC on every platform.
#include "Error.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::platform {

// The values of a login, as a refusal names them.
enum class LoginField { Server, User, Password, Database };

// A value the installed driver cannot be handed as it is: on Linux only a
// server name or database with a line break or NUL (no data source can hold
// one), under Windows' driver manager with FreeTDS also characters that
// the connection string's syntax gives a meaning; raised before any attempt
// to connect.
class FieldNotCarried : public Error {
public:
    explicit FieldNotCarried(LoginField field)
        : Error("A value of the login cannot be passed to the database driver"),
          field_(field) {}
    LoginField Field() const noexcept { return field_; }

private:
    LoginField field_;
};

// What an administrator would act on when a connection failed, for callers
// that say it in their own words; the error's text says it in full.
enum class FailureKind {
    LoginRefused,        // the server refused the user or password
    DatabaseUnavailable, // the database is missing, or the login may not open it
    NoEncryption,        // the server cannot encrypt, and the login goes only encrypted
    NameUnresolved,      // the server's name resolves to no address
    TlsFailed,           // the TLS handshake failed
    NothingListens,      // no connection accepted at that host and port
    EndedBeforeLogin,    // the connection closed before the login
    TimedOut,            // no answer within the connect time-out
    UnknownInstance,     // the host's SQL Server Browser does not know the instance
    NoDriver,            // no driver manager or no SQL Server driver
    QueryFailed,         // connected, but the server refused the query
    Other,
};

// A connection attempt that failed, and why.
class ConnectionFailed : public Error {
public:
    ConnectionFailed(FailureKind kind, const std::string& text) : Error(text), kind_(kind) {}
    FailureKind Kind() const noexcept { return kind_; }

private:
    FailureKind kind_;
};

class DatabaseConnection {
public:
    DatabaseConnection();
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Nothing happens when already closed.
    void Close();
    void SetConnectionString(std::u16string text);
    // Returns when open or failed; raises ConnectionFailed on any failure, whose text
    // says why (never the password, never the connection string), and
    // FieldNotCarried before any attempt. The whole attempt, name lookup
    // included, ends by the connect time-out. The text starts with the cause
    // in plain words, then the driver's own. For a named instance without a
    // port, when the driver has not opened within 0.1 s (or has failed),
    // the host's SQL Server Browser is asked for its instances; when it
    // answers without that one (or lists it without TCP), Open raises at
    // once, naming those it knows. A silent browser changes nothing.
    //
    // The driver's connect runs on a thread of its own. When the time-out
    // passes first, Open raises at once and leaves that thread, detached,
    // inside the driver:
    // - It lives until the driver returns: by the driver's own login
    //   time-out, the connect time-out in whole seconds rounded up and one
    //   more (16 s from the start for the default 15 s), except while the
    //   driver looks up the server's name, which only the system's resolver
    //   ends (its resolv.conf time-out and attempts, 2 x 5 s per name server
    //   by default). With no time-out (0) Open waits for the driver instead.
    // - It touches only what is its own: its copy of the login, the driver
    //   manager's and the driver's handles it allocated (and frees when the
    //   driver returns), a record shared with the Open that gave up, which
    //   it alone still holds, and (on Linux) its data source's share of the
    //   program's odbc.ini, which stays there unchanged until it returns. Never this object, which may be gone, nor
    //   anything the next Open uses: each Open has a thread of its own, so
    //   Opens in a row against a server that never answers leave at most
    //   (driver's time-out / connect time-out, rounded up) such threads at
    //   once, and none once the driver has returned.
    // - Nothing waits for it: the process may end at any time, ending it
    //   where it is (its socket closed by the system, no server told).
    void Open();
    bool Connected() const;

    // The databases this login may open, by one query of the server's
    // catalog on the open connection, in the server's order by name. At most
    // kMaxDatabases; a name longer than a database name can be (128
    // characters) is left out. The query ends by the time given (in whole
    // seconds rounded up); a failure raises ConnectionFailed (QueryFailed).
    struct DatabaseNames {
        std::vector<std::u16string> names;
        bool incomplete = false; // names were left out: too many, or too long
    };
    static constexpr std::size_t kMaxDatabases = 32767; // what one server can hold
    DatabaseNames QueryDatabaseNames(std::chrono::milliseconds timeout);

    // 15 seconds unless set.
    void SetConnectTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds ConnectTimeout() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvex::platform
