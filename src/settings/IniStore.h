#pragma once
// The settings in "sysconfig.ini" in the system directory: six one-key
// sections with GBK names, values stored untrimmed.
#include "settings/ConnectionSettings.h"

#include <string>

namespace tolvex {

// The system directory followed by "sysconfig.ini"; computed anew for
// every load and save. Raises Error when the directory cannot be had.
std::string SysConfigPath();

// Entries 1 to 5; whatever is absent or unreadable is empty. Never fails.
ConnectionSettings LoadFromIniFile();

// Writes the six entries in order, values as given. Raises
// Error("Unable to write to <path>") when the system refuses the write
// (PermissionDenied when it is for want of permission), and an Error naming
// the entry when a value holds a line break or NUL; in all these cases the
// file is left as it was.
void SaveToIniFile(const ConnectionSettings& settings);

// The same into the INI file at `path`, for the helper that writes the
// system file on an administrator's behalf with its own compiled-in path.
void SaveToIniFileAt(const std::string& path, const ConnectionSettings& settings);

} // namespace tolvex
