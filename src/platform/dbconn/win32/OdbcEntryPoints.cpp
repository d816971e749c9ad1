// The ODBC functions the connection code calls, defined here instead of
// imported from odbc32.dll: an import by name would make Windows look for
// odbc32.dll in the executable's folder first (it is not one of the DLLs the
// system always takes from its own folder), so a stray or planted odbc32.dll
// beside the program would run in it. These forward to the driver manager
// loaded from the system folder on the first call.
#include "platform/dbconn/odbc/OdbcApi.h"
#include "platform/libraries/win32/SystemLibrary.h"

namespace {

struct DriverManager {
    decltype(&::SQLAllocHandle) allocHandle = nullptr;
    decltype(&::SQLFreeHandle) freeHandle = nullptr;
    decltype(&::SQLSetEnvAttr) setEnvAttr = nullptr;
    decltype(&::SQLSetConnectAttrW) setConnectAttr = nullptr;
    decltype(&::SQLDriversW) drivers = nullptr;
    decltype(&::SQLDriverConnectW) driverConnect = nullptr;
    decltype(&::SQLDisconnect) disconnect = nullptr;
    decltype(&::SQLGetDiagRecW) getDiagRec = nullptr;
};

template <typename Function>
bool Find(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return function != nullptr;
}

// Loaded once, by whichever connection attempt comes first (attempts run on
// worker threads; a function's static is initialised once). All or nothing:
// without the DLL or one of its functions every call fails as a driver
// manager that cannot allocate a handle, and the attempt says so.
const DriverManager& Loaded() {
    static const DriverManager manager = [] {
        DriverManager found;
        const HMODULE module = tolvex::platform::win32::LoadSystemLibrary(L"odbc32.dll");
        if (module == nullptr) return DriverManager{};
        const bool complete = Find(module, "SQLAllocHandle", found.allocHandle) &&
                              Find(module, "SQLFreeHandle", found.freeHandle) &&
                              Find(module, "SQLSetEnvAttr", found.setEnvAttr) &&
                              Find(module, "SQLSetConnectAttrW", found.setConnectAttr) &&
                              Find(module, "SQLDriversW", found.drivers) &&
                              Find(module, "SQLDriverConnectW", found.driverConnect) &&
                              Find(module, "SQLDisconnect", found.disconnect) &&
                              Find(module, "SQLGetDiagRecW", found.getDiagRec);
        return complete ? found : DriverManager{};
    }();
    return manager;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    const auto function = Loaded().allocHandle;
    if (function == nullptr) {
        if (output != nullptr) *output = SQL_NULL_HANDLE;
        return SQL_ERROR;
    }
    return function(type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    const auto function = Loaded().freeHandle;
    return function == nullptr ? SQL_INVALID_HANDLE : function(type, handle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const auto function = Loaded().setEnvAttr;
    return function == nullptr ? SQL_INVALID_HANDLE : function(env, attribute, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const auto function = Loaded().setConnectAttr;
    return function == nullptr ? SQL_INVALID_HANDLE : function(dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLDriversW(SQLHENV env, SQLUSMALLINT direction, SQLWCHAR* description, SQLSMALLINT descriptionMax,
                              SQLSMALLINT* descriptionLength, SQLWCHAR* attributes, SQLSMALLINT attributesMax,
                              SQLSMALLINT* attributesLength) {
    const auto function = Loaded().drivers;
    return function == nullptr ? SQL_INVALID_HANDLE
                               : function(env, direction, description, descriptionMax, descriptionLength, attributes,
                                          attributesMax, attributesLength);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    const auto function = Loaded().driverConnect;
    return function == nullptr ? SQL_INVALID_HANDLE
                               : function(dbc, window, in, inLength, out, outMax, outLength, completion);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    const auto function = Loaded().disconnect;
    return function == nullptr ? SQL_INVALID_HANDLE : function(dbc);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageMax,
                                 SQLSMALLINT* messageLength) {
    const auto function = Loaded().getDiagRec;
    return function == nullptr ? SQL_INVALID_HANDLE
                               : function(type, handle, record, state, native, message, messageMax, messageLength);
}

} // extern "C"
