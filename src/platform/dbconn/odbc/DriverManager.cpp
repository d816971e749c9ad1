#include "platform/dbconn/odbc/DriverManager.h"

#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "platform/dbconn/odbc/DriverPlatform.h"

#include <algorithm>

namespace tolvex::platform::odbc {

namespace {

template <typename Function>
bool Find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(FindDriverManagerFunction(name));
    return function != nullptr;
}

} // namespace

const DriverManager* LoadedDriverManager() {
    // All or nothing: a driver manager without one of these functions is
    // none, and the attempt says that there is none.
    static const DriverManager manager = [] {
        DriverManager found;
        const bool complete =
            Find("SQLAllocHandle", found.AllocHandle) && Find("SQLFreeHandle", found.FreeHandle) &&
            Find("SQLSetEnvAttr", found.SetEnvAttr) && Find("SQLSetConnectAttrW", found.SetConnectAttrW) &&
            Find("SQLDriversW", found.DriversW) && Find("SQLDriverConnectW", found.DriverConnectW) &&
            Find("SQLConnectW", found.ConnectW) && Find("SQLDisconnect", found.Disconnect) &&
            Find("SQLGetDiagRecW", found.GetDiagRecW) && Find("SQLSetStmtAttrW", found.SetStmtAttrW) &&
            Find("SQLExecDirectW", found.ExecDirectW) && Find("SQLFetch", found.Fetch) &&
            Find("SQLGetData", found.GetData);
        return complete ? found : DriverManager{};
    }();
    return manager.AllocHandle != nullptr ? &manager : nullptr;
}

SQLRETURN ConnectWithConnectionString(const DriverManager& odbc, SQLHDBC dbc, const Driver& driver,
                                      const SqlServerLogin& login) {
    std::u16string text = BuildOdbcConnectionString(driver, login);
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = odbc.DriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, nullptr,
                                             0, &outLength, SQL_DRIVER_NOPROMPT);
    std::fill(text.begin(), text.end(), u'\0');
    return rc;
}

} // namespace tolvex::platform::odbc
