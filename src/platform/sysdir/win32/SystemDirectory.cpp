#include "platform/sysdir/SystemDirectory.h"

#include "Error.h"

#include <windows.h>

namespace tolvex::platform {

const char kPathSeparator = '\\';

std::string SystemDirectory() {
    char buffer[256];
    const UINT length = GetSystemDirectoryA(buffer, 255);
    // 0: the call failed and filled nothing. 255 or more: the path did not
    // fit and the buffer holds nothing usable either.
    if (length == 0) {
        throw Error("The system directory cannot be found (error " + std::to_string(GetLastError()) + ")");
    }
    if (length >= 255) {
        throw Error("The system directory is longer than 254 bytes");
    }
    return std::string(buffer, length);
}

} // namespace tolvex::platform
