#pragma once
// A line for whoever looks after the machine, about something the program
// did or could not do on its own (nothing the operator must act on), in the
// form every cause takes on the standard error stream.
#include <string>

namespace tolvex::platform::posix {

// Writes "tolvex: <file>: <what>" and a line end to standard error.
void Notice(const std::string& file, const std::string& what);

} // namespace tolvex::platform::posix
