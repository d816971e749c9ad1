#pragma once
// The INI store's save for a user who may not write the system file: the
// six entries handed to a helper that an administrator lets run with their
// rights, and that helper's side of it.
#include "platform/elevation/Elevation.h"
#include "settings/ConnectionSettings.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvex {

enum class AdministratorSave {
    Saved,
    NotAvailable,  // an administrator already, no helper, or a system file other than the helper's
    NotAuthorized, // the administrator's password was not given or not accepted
};

// Has the helper write the six entries of `settings` into the system file,
// after the system has asked for an administrator's password. Raises Error
// with the helper's own message when the helper ran and failed.
AdministratorSave SaveToIniFileAsAdministrator(const ConnectionSettings& settings,
                                               const platform::AdministratorHelper& helper);
// The same with the installed helper; NotAvailable where there is none.
AdministratorSave SaveToIniFileAsAdministrator(const ConnectionSettings& settings);

// What goes to the helper's standard input: six lines "key=value\n" with the
// INI file's keys in the order a save writes them (server, data, user,
// password, report, loguser). At most kMaxRequestBytes.
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;
std::string EncodeIniRequest(const ConnectionSettings& settings);

// The helper's reading of it: exactly those six lines, nothing else, no CR
// or NUL, every value GBK text, "loguser" = "test". Raises Error naming what
// is wrong (never a value) and the key concerned.
ConnectionSettings DecodeIniRequest(std::string_view request);

} // namespace tolvex
