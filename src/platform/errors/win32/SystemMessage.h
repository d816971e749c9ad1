#pragma once
// The cause of a refusal, for whoever looks after the machine: the place
// (file or key) and the system's message for the error code.
#include <string>

#include <windows.h>

namespace tolvex::platform::win32 {

// "<place>: <the system's message>", the message without its line break;
// the code's number when the system has no text for it.
std::string Cause(const std::string& place, DWORD code);

} // namespace tolvex::platform::win32
