#include "platform/elevation/Elevation.h"

namespace tolvex::platform {

// Windows redirects the system file of a user who may not write it to that
// user's VirtualStore; the program keeps that behaviour and asks for nothing.
std::optional<AdministratorHelper> InstalledAdministratorHelper() { return std::nullopt; }

AdministratorRun RunAsAdministrator(const std::string&, std::string_view) { return {}; }

} // namespace tolvex::platform
