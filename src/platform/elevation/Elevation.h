#pragma once
// Running this program's own helper with an administrator's rights, after
// the system has asked for an administrator's password: how a user who may
// not write the system file still gets it written. pkexec and polkit on
// Linux; nothing on Windows, where the system's own file redirection stays
// in charge.
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::platform {

// A helper program and the one file it writes.
struct AdministratorHelper {
    std::string program; // full path, as the polkit action names it
    std::string file;    // full path of the file it writes
};

// The helper the package installs, when this platform has one.
std::optional<AdministratorHelper> InstalledAdministratorHelper();

struct AdministratorRun {
    enum class Outcome {
        NotAvailable,  // already an administrator, or no way to ask for one
        NotAuthorized, // no administrator's consent (refused, cancelled, no agent)
        Finished,      // the helper ran and ended with `status`
    };
    Outcome outcome = Outcome::NotAvailable;
    int status = 0;
    std::string message; // what the helper wrote to its standard error, cut short
    // Why the helper did not run, for the reason line: what was missing
    // (NotAvailable), or pkexec's own words, bounded in size (NotAuthorized).
    std::string reason;
};

// Runs `program` with an administrator's rights and `input` on its standard
// input; the input never appears on a command line. Blocks until the
// helper has ended or authorization has failed.
AdministratorRun RunAsAdministrator(const std::string& program, std::string_view input);

} // namespace tolvex::platform
