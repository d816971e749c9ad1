#include "settings/AdministratorSave.h"

#include "Error.h"
#include "settings/IniRequest.h"
#include "settings/IniStore.h"

namespace tolvex {

namespace {

// The helper's first line; the general error handler adds the full stop.
std::string HelperMessage(const platform::AdministratorRun& run) {
    std::string message = run.message.substr(0, run.message.find('\n'));
    while (!message.empty() && (message.back() == '.' || static_cast<unsigned char>(message.back()) <= ' ')) {
        message.pop_back();
    }
    if (message.empty()) message = "The system file helper ended with status " + std::to_string(run.status);
    return message;
}

// Its second line, when it gave the system's reason: kept as the cause.
std::string HelperCause(const platform::AdministratorRun& run) {
    const auto first = run.message.find('\n');
    if (first == std::string::npos) return {};
    return run.message.substr(first + 1, run.message.find('\n', first + 1) - first - 1);
}

} // namespace

AdministratorSave SaveToIniFileAsAdministrator(const ConnectionSettings& settings,
                                               const platform::AdministratorHelper& helper) {
    // The helper writes its one file, whatever this process's system folder
    // is; a store pointed elsewhere is not the helper's to write.
    std::string path;
    try {
        path = SysConfigPath();
    } catch (const Error& error) {
        return {AdministratorSave::NotAvailable, "no administrator was asked: " + std::string(error.what())};
    }
    if (path != helper.file) {
        return {AdministratorSave::NotAvailable,
                "no administrator was asked: the helper writes " + helper.file + " only, not " + path};
    }

    const platform::AdministratorRun run = platform::RunAsAdministrator(helper.program, EncodeIniRequest(settings));
    switch (run.outcome) {
    case platform::AdministratorRun::Outcome::NotAvailable: return {AdministratorSave::NotAvailable, run.reason};
    case platform::AdministratorRun::Outcome::NotAuthorized: return {AdministratorSave::NotAuthorized, run.reason};
    case platform::AdministratorRun::Outcome::Finished: break;
    }
    if (run.status != 0) throw Error(HelperMessage(run), HelperCause(run));
    return AdministratorSave::Saved;
}

AdministratorSave SaveToIniFileAsAdministrator(const ConnectionSettings& settings) {
    const auto helper = platform::InstalledAdministratorHelper();
    if (!helper)
        return {AdministratorSave::NotAvailable, "no administrator was asked: this system has no helper for it"};
    return SaveToIniFileAsAdministrator(settings, *helper);
}

} // namespace tolvex
