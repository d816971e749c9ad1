#include "settings/RegistryStore.h"

#include "platform/registry/RegistryKey.h"

#include <array>

namespace tolvex {

namespace {

struct RegistryEntry {
    std::string_view name;
    std::string ConnectionSettings::*field;
};

// In the order a save writes them; "loguser" follows.
constexpr std::array<RegistryEntry, 5> kValues{{
    {"server", &ConnectionSettings::Server},
    {"dbname", &ConnectionSettings::Database},
    {"login", &ConnectionSettings::Login},
    {"pass", &ConnectionSettings::Password},
    {"report", &ConnectionSettings::ReportPath},
}};

} // namespace

ConnectionSettings LoadFromRegistry() {
    ConnectionSettings settings;
    platform::RegistryKey registry;
    if (!registry.OpenKey(kRegistryKeyPath, true)) return settings;
    for (const auto& value : kValues) {
        settings.*value.field = registry.ReadString(value.name);
    }
    registry.CloseKey();
    return settings;
}

void SaveToRegistry(const ConnectionSettings& settings) {
    platform::RegistryKey registry;
    if (!registry.OpenKey(kRegistryKeyPath, true)) {
        // Creating leaves no key open, so a successful create still cannot
        // lead to a write: the first write then reports the failure.
        registry.CreateKey(kRegistryKeyPath);
    }
    for (const auto& value : kValues) {
        registry.WriteString(value.name, Trim(settings.*value.field));
    }
    registry.WriteString(kLogUserName, kLogUserValue);
    registry.CloseKey();
}

} // namespace tolvex
