#include "platform/errors/DebuggerOutput.h"

#include <windows.h>

namespace tolvex::platform {

void WriteToDebugger(const std::string& line) { OutputDebugStringA(line.c_str()); }

// OutputDebugStringA and the console read the bytes in the ANSI code page,
// as every text of the program is (GBK on the systems it is made for).
LineEncoding DiagnosticsEncoding() { return LineEncoding::Gbk; }

} // namespace tolvex::platform
