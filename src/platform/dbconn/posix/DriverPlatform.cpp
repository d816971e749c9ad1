#include "platform/dbconn/odbc/DriverPlatform.h"

#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "platform/dbconn/odbc/DriverManager.h"
#include "platform/dbconn/posix/PrivateDataSource.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

namespace tolvex::platform::odbc {

void ScrubDriverEnvironment() {
    static const char* const kVariables[] = {"TDSVER", "TDSPORT", "TDSHOST", "TDSDUMP", "TDSDUMPCONFIG"};
    for (const char* name : kVariables) {
        // Only when set: unsetenv races with a getenv on another thread (an
        // earlier attempt still inside the driver), so never call it idly.
        if (std::getenv(name) != nullptr) unsetenv(name);
    }
}

DriverManagerFunction FindDriverManagerFunction(const char* name) {
    // unixODBC's library by its ABI's name, as its package installs it.
    // RTLD_LOCAL: its functions are reached through this lookup alone, and
    // the driver it loads keeps its own functions of the same names.
    static void* const library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<DriverManagerFunction>(dlsym(library, name));
}

namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

} // namespace

void UseOwnDataSources() { PrivateDataSource::Install(); }

SQLRETURN ConnectDriver(const DriverManager& odbc, SQLHDBC dbc, const Driver& driver, const SqlServerLogin& login) {
    if (driver.family != DriverFamily::FreeTds) return ConnectWithConnectionString(odbc, dbc, driver, login);
    const PrivateDataSource source(FreeTdsDataSource(driver, login));
    std::u16string name = Wide(source.Name());
    std::u16string user = login.user;
    std::u16string password = login.password;
    const SQLRETURN rc =
        odbc.ConnectW(dbc, reinterpret_cast<SQLWCHAR*>(name.data()), static_cast<SQLSMALLINT>(name.size()),
                      reinterpret_cast<SQLWCHAR*>(user.data()), static_cast<SQLSMALLINT>(user.size()),
                      reinterpret_cast<SQLWCHAR*>(password.data()), static_cast<SQLSMALLINT>(password.size()));
    std::fill(password.begin(), password.end(), u'\0');
    return rc;
}

} // namespace tolvex::platform::odbc
