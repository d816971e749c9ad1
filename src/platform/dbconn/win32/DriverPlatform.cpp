#include "platform/dbconn/odbc/DriverPlatform.h"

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

} // namespace tolvex::platform::odbc
