#pragma once
// The INI store's save for a user who may not write the system file: the
// six entries handed to a helper that an administrator lets run with their
// rights (settings/IniRequest.h has what the helper reads).
#include "platform/elevation/Elevation.h"
#include "settings/ConnectionSettings.h"

#include <string>
#include <utility>

namespace tolvex {

// How the administrator's save ended, and when nothing was saved, why: a
// text for the reason line (what was missing, or pkexec's own words).
class AdministratorSave {
public:
    enum Outcome {
        Saved,
        NotAvailable,  // an administrator already, no helper, or a system file other than the helper's
        NotAuthorized, // the administrator's password was not given or not accepted
    };
    AdministratorSave(Outcome outcome, std::string reason = {}) : outcome_(outcome), reason_(std::move(reason)) {}
    friend bool operator==(const AdministratorSave& save, Outcome outcome) { return save.outcome_ == outcome; }
    const std::string& Reason() const { return reason_; }

private:
    Outcome outcome_;
    std::string reason_;
};

// Has the helper write the six entries of `settings` into the system file,
// after the system has asked for an administrator's password. Raises Error
// with the helper's own message when the helper ran and failed.
AdministratorSave SaveToIniFileAsAdministrator(const ConnectionSettings& settings,
                                               const platform::AdministratorHelper& helper);
// The same with the installed helper; NotAvailable where there is none.
AdministratorSave SaveToIniFileAsAdministrator(const ConnectionSettings& settings);

} // namespace tolvex
