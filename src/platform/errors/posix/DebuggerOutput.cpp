#include "platform/errors/DebuggerOutput.h"

namespace tolvex::platform {

// Standard error is where a POSIX program's diagnostics go; there is no
// second place.
void WriteToDebugger(const std::string&) {}

// Terminals and the journal read UTF-8. The program's own texts are GBK and
// file names are whatever bytes the system holds, so a line may mix both:
// what is not UTF-8 is shown byte by byte rather than sent raw.
LineEncoding DiagnosticsEncoding() { return LineEncoding::Utf8; }

} // namespace tolvex::platform
