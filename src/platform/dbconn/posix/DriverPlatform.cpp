#include "platform/dbconn/odbc/DriverPlatform.h"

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

} // namespace tolvex::platform::odbc
