#include "platform/sysdir/SystemDirectory.h"

#include "Error.h"

#include <cstdlib>
#include <string>

#ifndef TOLVEX_SYSCONFDIR
#error "TOLVEX_SYSCONFDIR must name the system configuration directory"
#endif

namespace tolvex::platform {

const char kPathSeparator = '/';

std::string SystemDirectory() {
    // The Windows call fills at most 255 bytes including its NUL.
    constexpr std::size_t kLongest = 254;
    const char* configured = std::getenv("TOLVEX_SYSTEM_DIR");
    std::string directory = (configured && *configured) ? configured : TOLVEX_SYSCONFDIR;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.size() > kLongest) {
        throw Error("The system directory " + directory + " is longer than " + std::to_string(kLongest) + " bytes");
    }
    return directory;
}

} // namespace tolvex::platform
