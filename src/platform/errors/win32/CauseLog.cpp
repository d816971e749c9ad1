#include "platform/errors/CauseLog.h"

#include <cstdio>
#include <string>
#include <windows.h>

namespace tolvex::platform {

void WriteCause(std::string_view cause) {
    if (cause.empty()) return;
    // The standard error stream when the program was started with one (a
    // console, a redirection), the debugger's output otherwise.
    const std::string line = "tolvex: " + std::string(cause) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    OutputDebugStringA(line.c_str());
}

} // namespace tolvex::platform
