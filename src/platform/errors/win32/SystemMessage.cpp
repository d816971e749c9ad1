#include "platform/errors/win32/SystemMessage.h"

namespace tolvex::platform::win32 {

std::string Cause(const std::string& place, DWORD code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ')) {
        --length;
    }
    const std::string message = length > 0 ? std::string(buffer, length) : "error " + std::to_string(code);
    return place + ": " + message;
}

} // namespace tolvex::platform::win32
