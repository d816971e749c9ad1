#pragma once
// Where a platform shows a program's diagnostics beside its standard error
// stream: the debugger's output on Windows (what DebugView shows, also for
// a program started without a console); nothing on POSIX. And how the bytes
// of a diagnostic line are read there.
#include "platform/errors/CauseLog.h"

#include <string>

namespace tolvex::platform {

void WriteToDebugger(const std::string& line);

LineEncoding DiagnosticsEncoding();

} // namespace tolvex::platform
