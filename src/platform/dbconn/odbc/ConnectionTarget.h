#pragma once
// From the OLE DB connection string the program builds to the ODBC
// connection string a SQL Server driver understands. Pure text work, kept
// apart from the driver calls so that it can be checked on its own.
#include "platform/dbconn/DatabaseConnection.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform::odbc {

// Keyword/value pairs of an OLE DB connection string, keywords folded to
// lower case. Values may be quoted with '"' or '\'' (the enclosing quote
// doubled inside); blanks around keywords and unquoted values are dropped;
// "==" in a keyword is a literal '='. The first Provider counts, for every
// other keyword the last one. Raises Error on malformed text; the error
// never quotes the text, which holds the password.
std::map<std::u16string, std::u16string> ParseOleDbConnectionString(std::u16string_view text);

// Where the server is, from "Data Source". Accepted, as SQL Server's clients
// accept them: host, host,port, host\instance, host\instance,port, an
// optional "tcp:" in front, "(local)" or "." for this computer, IPv4 and
// IPv6 addresses ("::1", "::1,1433"; "[::1]" and "[::1],1433" too, brackets
// dropped). Other protocols (np:, lpc:, admin:, via:) raise Error: the
// drivers reached here speak TCP only.
struct DataSource {
    std::u16string host; // empty for this computer
    std::u16string instance;
    std::optional<std::uint16_t> port;
    bool tcpPrefix = false;
};
DataSource ParseDataSource(std::u16string_view text);

// What the layer takes from the OLE DB string. Raises Error when the string
// is malformed or names a provider other than one for SQL Server (SQLOLEDB,
// SQLNCLI*, MSOLEDBSQL*), or none.
struct SqlServerLogin {
    DataSource server;
    std::u16string user;
    std::u16string password;
    std::u16string database;
};
SqlServerLogin ParseSqlServerConnectionString(std::u16string_view text);

enum class DriverFamily {
    Driver18,     // "ODBC Driver 18 for SQL Server"
    Driver17,     // "ODBC Driver 17 for SQL Server"
    NativeClient, // "SQL Server Native Client 11.0"
    Legacy,       // "SQL Server" (the one Windows ships)
    FreeTds,      // "FreeTDS"
};

struct Driver {
    std::u16string name;
    DriverFamily family;
};

// The preferred one among the installed driver names, newest first; none
// when no SQL Server driver is installed.
std::optional<Driver> ChooseDriver(const std::vector<std::u16string>& installed);

// The name every connection gives the server for the program, so that a
// database administrator can tell a settings test from the real software.
inline constexpr std::u16string_view kApplicationName = u"Tolvex";

// The ODBC connection string for `driver`. For the Microsoft drivers every
// value from the user is braced with '}' doubled inside, as they read it.
// FreeTDS is reached through the driver manager, and both parse the string,
// each by its own rules (the manager reads "}}" inside braces as '}',
// FreeTDS does not, and ends a braced value only at "};"). So a value goes
// in braced when it holds no '}', bare when it holds no ';' and neither
// starts with '{' nor has a blank at either end, and otherwise not at all:
// FieldNotCarried names it. (Where the platform can, it hands FreeTDS the
// login without a connection string: FreeTdsDataSource.) FreeTDS gets
// SERVER (host or host\instance; 127.0.0.1 for this computer and
// "localhost") and PORT, the protocol version pinned to 7.4; the Microsoft
// drivers get SERVER=[tcp:]host[\instance][,port]; both get DATABASE and
// APP. Encryption is required: a server that cannot encrypt gets no login.
// The Microsoft drivers trust the server's certificate (nobody could be
// asked about it), except the one Windows ships ("SQL Server"), which has
// no such keyword: it checks the certificate, and fails where the machine
// does not trust it.
std::u16string BuildOdbcConnectionString(const Driver& driver, const SqlServerLogin& login);

// The entries of a data source for FreeTDS that reaches the login's server
// as BuildOdbcConnectionString does: Driver, Server, Port (unless an
// instance is looked up), TDS_Version, Encryption and the Database (when
// one is given). The user and password are not among them: they go to
// SQLConnect as they are. (FreeTDS reads no application name from a data
// source.)
struct DataSourceEntry {
    std::u16string key;
    std::u16string value;
    LoginField field; // what a refusal of the value names
};
std::vector<DataSourceEntry> FreeTdsDataSource(const Driver& driver, const SqlServerLogin& login);

// The longest value, in UTF-8 bytes, the driver manager's INI reader takes
// whole.
inline constexpr std::size_t kMaxDataSourceValue = 1000;

std::string DataSourceSection(std::string_view name, const std::vector<DataSourceEntry>& entries);

// The text with every occurrence of the secret replaced by "***".
std::u16string MaskSecret(std::u16string text, std::u16string_view secret);

} // namespace tolvex::platform::odbc
