#pragma once
// The ODBC driver manager's functions that a connection attempt calls. They
// are looked up in the driver manager's library when the first attempt asks
// for them, not linked: a start of the program that tests nothing loads none
// of it, and on Windows the library comes from the system folder only (an
// import by name would take a planted odbc32.dll beside the program first).
#include "platform/dbconn/odbc/OdbcApi.h"

namespace tolvex::platform::odbc {

struct DriverManager {
    decltype(&::SQLAllocHandle) AllocHandle = nullptr;
    decltype(&::SQLFreeHandle) FreeHandle = nullptr;
    decltype(&::SQLSetEnvAttr) SetEnvAttr = nullptr;
    decltype(&::SQLSetConnectAttrW) SetConnectAttrW = nullptr;
    decltype(&::SQLDriversW) DriversW = nullptr;
    decltype(&::SQLDriverConnectW) DriverConnectW = nullptr;
    decltype(&::SQLConnectW) ConnectW = nullptr;
    decltype(&::SQLDisconnect) Disconnect = nullptr;
    decltype(&::SQLGetDiagRecW) GetDiagRecW = nullptr;
    // The catalog query's.
    decltype(&::SQLSetStmtAttrW) SetStmtAttrW = nullptr;
    decltype(&::SQLExecDirectW) ExecDirectW = nullptr;
    decltype(&::SQLFetch) Fetch = nullptr;
    decltype(&::SQLGetData) GetData = nullptr;
};

// The driver manager, loaded by the first call (calls from several threads
// load it once); null if its library or one of the functions is missing.
const DriverManager* LoadedDriverManager();

struct Driver;
struct SqlServerLogin;

// SQLDriverConnectW with BuildOdbcConnectionString's text, which is wiped
// afterwards; the diagnostics stay on dbc.
SQLRETURN ConnectWithConnectionString(const DriverManager& odbc, SQLHDBC dbc, const Driver& driver,
                                      const SqlServerLogin& login);

} // namespace tolvex::platform::odbc
