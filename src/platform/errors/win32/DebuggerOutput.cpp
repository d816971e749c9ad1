#include "platform/errors/DebuggerOutput.h"

#include <windows.h>

namespace tolvex::platform {

void WriteToDebugger(const std::string& line) { OutputDebugStringA(line.c_str()); }

} // namespace tolvex::platform
