#pragma once
// The little that differs between platforms around the ODBC calls. Each
// platform folder implements it (posix/, win32/).
#include "platform/dbconn/odbc/OdbcApi.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::platform::odbc {

// Removes from the process environment the variables through which a driver
// would go to another server or protocol version than the connection string
// says, or write a log holding the password (FreeTDS reads TDSVER, TDSPORT,
// TDSHOST, TDSDUMP, TDSDUMPCONFIG). Runs before every connection attempt,
// before the driver reads them; cheap when none is set.
void ScrubDriverEnvironment();

// The function NAME of the platform's ODBC driver manager (unixODBC's
// libodbc.so.2 on POSIX, odbc32.dll from the system folder on Windows); the
// library is loaded by the first call and stays. Null if the library or the
// function cannot be found.
using DriverManagerFunction = void (*)();
DriverManagerFunction FindDriverManagerFunction(const char* name);

// Makes the driver manager find the data sources ConnectDriver writes
// (POSIX: ODBCINI names the program's own odbc.ini, made by the first call;
// set again only if something else changed it since). Runs in Open, on the
// caller's thread, before the attempt's thread starts; nothing on Windows.
void UseOwnDataSources();

struct DriverManager;
struct Driver;
struct SqlServerLogin;

// Connects dbc to the login's server by the platform's route for `driver`,
// and returns what the driver manager returned (its diagnostics stay on
// dbc). Every route hands the driver the user, password and database
// exactly, or raises FieldNotCarried, naming the field, before any attempt.
// - POSIX, FreeTDS: SQLConnectW with the user and password as they are,
//   and the rest, database included, in a data source of the program's own
//   (FreeTdsDataSource) in a private odbc.ini that ODBCINI names; nothing
//   is parsed, so every text is carried but a database with a line break.
// - Otherwise: SQLDriverConnectW with BuildOdbcConnectionString's text (the
//   Microsoft drivers carry every value; FreeTDS under Windows' driver
//   manager what both parsers read alike).
SQLRETURN ConnectDriver(const DriverManager& odbc, SQLHDBC dbc, const Driver& driver, const SqlServerLogin& login);

// Exchanges over one TCP connection: connects to host (a name or an
// address; empty for this computer) and port, then sends each request in
// turn and reads the first TDS packet the server answers to it (header
// included, 64 KiB at most, as its length field allows). Returns the
// answers, in order, up to the first that does not come whole before the
// budget is spent; none without a connection. The requests hold no secret.
std::vector<std::vector<std::uint8_t>> ExchangeTdsPackets(const std::u16string& host, std::uint16_t port,
                                                          const std::vector<std::vector<std::uint8_t>>& requests,
                                                          std::chrono::milliseconds budget);

// One request's exchange.
inline std::optional<std::vector<std::uint8_t>> ExchangeTdsPacket(const std::u16string& host, std::uint16_t port,
                                                                  const std::vector<std::uint8_t>& request,
                                                                  std::chrono::milliseconds budget) {
    std::vector<std::vector<std::uint8_t>> answers = ExchangeTdsPackets(host, port, {request}, budget);
    if (answers.empty()) return std::nullopt;
    return std::move(answers.front());
}

} // namespace tolvex::platform::odbc
