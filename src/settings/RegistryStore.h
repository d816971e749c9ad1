#pragma once
// The settings as string values under HKEY_CURRENT_USER\Software\Tolvex,
// trimmed on the way in.
#include "settings/ConnectionSettings.h"

#include <string_view>

namespace tolvex {

inline constexpr std::string_view kRegistryKeyPath = "\\Software\\Tolvex";

// Opens (creating) the key and reads its five values; five empty values
// when the key cannot be opened. Stops at the first value of a wrong type
// with Error("Invalid data type for '<name>'").
ConnectionSettings LoadFromRegistry();

// Writes the five values through Trim, then "loguser" = "test". Raises
// Error("Failed to create key \Software\Tolvex") or
// Error("Failed to set data for '<name>'").
void SaveToRegistry(const ConnectionSettings& settings);

} // namespace tolvex
