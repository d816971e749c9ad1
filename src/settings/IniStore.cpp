#include "settings/IniStore.h"

#include "Error.h"
#include "platform/codepage/TextRules.h"
#include "platform/sysdir/SystemFile.h"
#include "platform/profile/ProfileFile.h"
#include "platform/sysdir/SystemDirectory.h"
#include "settings/Texts.h"

#include <array>

namespace tolvex {

namespace {

struct IniEntry {
    std::string_view section;
    std::string_view key;
    std::string ConnectionSettings::*field;
};

// In the order a save writes them; "loguser" follows.
constexpr std::array<IniEntry, 5> kEntries{{
    {text::kSectionServer, "server", &ConnectionSettings::Server},
    {text::kSectionDatabase, "data", &ConnectionSettings::Database},
    {text::kSectionLogin, "user", &ConnectionSettings::Login},
    {text::kSectionPassword, "password", &ConnectionSettings::Password},
    {text::kSectionReport, "report", &ConnectionSettings::ReportPath},
}};

// A line break or NUL would end the entry early and put the rest of the
// value into the file as lines of its own.
void RequireSingleLine(std::string_view key, std::string_view value) {
    if (platform::HoldsLineBreakOrNul(value)) {
        throw Error("The value of '" + std::string(key) +
                    "' holds a line break or NUL character and cannot be written to an INI file");
    }
}

} // namespace

std::string SysConfigPath() {
    return platform::SystemDirectory() + platform::kPathSeparator + std::string(platform::kSystemFileName);
}

ConnectionSettings LoadFromIniFile() {
    ConnectionSettings settings;
    std::string path;
    try {
        path = SysConfigPath();
    } catch (const Error&) {
        return settings; // no system directory: nothing can be read
    }
    const platform::ProfileFile ini(path);
    for (const auto& entry : kEntries) {
        settings.*entry.field = ini.ReadString(entry.section, entry.key, "");
    }
    return settings;
}

void SaveToIniFile(const ConnectionSettings& settings) {
    for (const auto& entry : kEntries) RequireSingleLine(entry.key, settings.*entry.field);
    SaveToIniFileAt(SysConfigPath(), settings);
}

void SaveToIniFileAt(const std::string& path, const ConnectionSettings& settings) {
    for (const auto& entry : kEntries) RequireSingleLine(entry.key, settings.*entry.field);

    platform::ProfileFile ini(path);
    for (const auto& entry : kEntries) {
        ini.WriteString(entry.section, entry.key, settings.*entry.field);
    }
    ini.WriteString(text::kSectionLogUser, kLogUserName, kLogUserValue);
    ini.Flush();
}

} // namespace tolvex
