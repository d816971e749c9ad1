#pragma once
// The six entries of sysconfig.ini as the window hands them to the helper
// that writes the system file for it: six lines "key=value\n" with the INI
// file's keys in the order a save writes them (server, data, user,
// password, report, loguser). Lines, because no value the INI file can hold
// has a line break; the helper reads it from its standard input.
#include "settings/ConnectionSettings.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex {

// More than the helper reads: a larger request is refused whole.
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;

std::string EncodeIniRequest(const ConnectionSettings& settings);

// The helper's reading: exactly those six lines, nothing else, no CR or
// NUL, every value GBK text, "loguser" = "test", at most kMaxRequestBytes.
// Raises Error naming what is wrong and the key concerned, never a value.
ConnectionSettings DecodeIniRequest(std::string_view request);

} // namespace tolvex
