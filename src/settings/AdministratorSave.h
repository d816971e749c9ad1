#pragma once
// The INI store's save for a user who may not write the system file: the
// six entries handed to a helper that an administrator lets run with their
// rights (settings/IniRequest.h has what the helper reads).
#include "platform/elevation/Elevation.h"
#include "settings/ConnectionSettings.h"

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

} // namespace tolvex
