#pragma once
// What the savers of the fault tests write, and how a test tells which
// complete save a file holds.
//
// Every save writes one "set": the five values of one writer's round, each
// carrying the writer and the round, so that a file holding values of two
// different saves is caught. The values grow and shrink from round to round
// so that the file's size changes with every save.
#include "formats/ini/IniDocument.h"
#include "formats/reg/Hive.h"
#include "settings/ConnectionSettings.h"
#include "settings/Texts.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::faults {

struct SetId {
    int writer = 0;
    long round = 0;
    bool operator==(const SetId&) const = default;
};

inline std::string ToText(const SetId& id) { return std::to_string(id.writer) + ":" + std::to_string(id.round); }

inline ConnectionSettings SetFor(const SetId& id) {
    const std::string tag = ToText(id);
    std::string filler;
    for (long i = 0; i < (id.round % 9) * 40; ++i) filler += "\xCA\xFD"; // 数 in GBK
    return {"srv" + tag + filler, "db" + tag, "sa" + tag + filler, "pw" + tag, "C:\\rep\\" + tag + filler};
}

// The set the values are, or nothing when they are not one complete set.
inline std::optional<SetId> Identify(const ConnectionSettings& values) {
    if (values.Server.rfind("srv", 0) != 0) return std::nullopt;
    SetId id;
    const char* begin = values.Server.data() + 3;
    const char* end = values.Server.data() + values.Server.size();
    auto [colon, failed] = std::from_chars(begin, end, id.writer);
    if (failed != std::errc() || colon == end || *colon != ':') return std::nullopt;
    if (std::from_chars(colon + 1, end, id.round).ec != std::errc()) return std::nullopt;
    if (SetFor(id) != values) return std::nullopt;
    return id;
}

// The six entries of sysconfig.ini as a save writes them.
inline std::vector<formats::IniWrite> IniWritesFor(const ConnectionSettings& values) {
    return {
        {std::string(text::kSectionServer), "server", values.Server},
        {std::string(text::kSectionDatabase), "data", values.Database},
        {std::string(text::kSectionLogin), "user", values.Login},
        {std::string(text::kSectionPassword), "password", values.Password},
        {std::string(text::kSectionReport), "report", values.ReportPath},
        {std::string(text::kSectionLogUser), "loguser", "test"},
    };
}

inline constexpr const char* kRegistryKey = "Software\\Tolvex";

// The six values of the registry key as a save writes them (the set's values
// need no trimming).
inline void SetRegistryValues(formats::HiveKey& key, const ConnectionSettings& values) {
    const std::pair<const char*, const std::string*> named[] = {
        {"server", &values.Server}, {"dbname", &values.Database},   {"login", &values.Login},
        {"pass", &values.Password}, {"report", &values.ReportPath},
    };
    for (const auto& [name, value] : named) key.SetValue(name, platform::kRegSz, *value + '\0');
    key.SetValue("loguser", platform::kRegSz, std::string("test") + '\0');
}

// The five values of a key, as a load would read them (text up to its NUL).
inline ConnectionSettings RegistryValues(const formats::HiveKey& key) {
    const auto text = [&key](const char* name) {
        const formats::HiveValue* value = key.FindValue(name);
        if (!value) return std::string();
        return value->data.substr(0, value->data.find('\0'));
    };
    return {text("server"), text("dbname"), text("login"), text("pass"), text("report")};
}

} // namespace tolvex::faults
