#include "platform/errors/DebuggerOutput.h"

namespace tolvex::platform {

// Standard error is where a POSIX program's diagnostics go; there is no
// second place.
void WriteToDebugger(const std::string&) {}

} // namespace tolvex::platform
