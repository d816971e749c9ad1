#pragma once
// The one line through which the program tells whoever looks after the
// machine why something was refused or failed: "tolvex: <cause>". The
// operator's message box says only what the operator needs.
#include <string_view>

namespace tolvex::platform {

// Writes "tolvex: <cause>" and a line break to the standard error stream
// (and, on Windows, to the debugger's output); nothing for an empty cause.
void WriteCause(std::string_view cause);

} // namespace tolvex::platform
