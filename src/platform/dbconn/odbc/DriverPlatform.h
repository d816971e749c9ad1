#pragma once
// The little that differs between platforms around the ODBC calls. Each
// platform folder implements it (posix/, win32/).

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

} // namespace tolvex::platform::odbc
