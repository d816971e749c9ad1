#include "platform/errors/CauseLog.h"

#include "platform/errors/DebuggerOutput.h"

#include <cstdio>
#include <string>

namespace tolvex::platform {

void WriteCause(std::string_view cause) {
    if (cause.empty()) return;
    // One write, so that lines of two threads never interleave.
    const std::string line = "tolvex: " + std::string(cause) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    WriteToDebugger(line);
}

} // namespace tolvex::platform
