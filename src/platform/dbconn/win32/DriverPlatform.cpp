#include "platform/dbconn/odbc/DriverPlatform.h"

#include "platform/dbconn/odbc/DriverManager.h"

#include "platform/libraries/win32/SystemLibrary.h"

#include <windows.h>

#include <cstdlib>

namespace tolvex::platform::odbc {

void ScrubDriverEnvironment() {
    static const char* const kVariables[] = {"TDSVER", "TDSPORT", "TDSHOST", "TDSDUMP", "TDSDUMPCONFIG"};
    for (const char* name : kVariables) {
        // A driver may read either copy of the environment: the C runtime's
        // (getenv) or the process's own (GetEnvironmentVariable). Only touch
        // what is set, as another attempt's worker may be reading it.
        if (std::getenv(name) != nullptr) _putenv_s(name, "");
        if (GetEnvironmentVariableA(name, nullptr, 0) != 0) SetEnvironmentVariableA(name, nullptr);
    }
}

DriverManagerFunction FindDriverManagerFunction(const char* name) {
    // From the system folder: odbc32.dll is not one of the DLLs Windows
    // always takes from there, so a load by name would try the program's
    // folder first.
    static const HMODULE library = win32::LoadSystemLibrary(L"odbc32.dll");
    if (library == nullptr) return nullptr;
    return reinterpret_cast<DriverManagerFunction>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

void UseOwnDataSources() {}

SQLRETURN ConnectDriver(const DriverManager& odbc, SQLHDBC dbc, const Driver& driver, const SqlServerLogin& login) {
    // Windows' driver manager (and Wine's, which hands the calls to the
    // host's) finds data sources only where the system keeps them, so the
    // connection string carries the login here.
    return ConnectWithConnectionString(odbc, dbc, driver, login);
}

} // namespace tolvex::platform::odbc
