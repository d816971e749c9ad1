#include "platform/dbconn/odbc/DriverPlatform.h"

#include <dlfcn.h>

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

} // namespace tolvex::platform::odbc
