#pragma once
// The property that ties the hive to the independent model: the same keys,
// spelt alike and in the same order, each with the same values.
#include "HiveReadsBack.h"
#include "models/HiveModel.h"
#include "formats/reg/Hive.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::fuzz {

inline std::string Describe(const model::RegModel& model) {
    std::string text;
    for (const auto& key : model.keys) {
        text += "[" + key.path + "]\n";
        for (const auto& value : key.values) {
            text += "  \"" + value.name + "\" type " + std::to_string(value.type) + ", " +
                    std::to_string(value.data.size()) + " bytes\n";
        }
    }
    return text;
}

inline void CheckHiveMatchesModel(const char* target, const formats::Hive& hive, const model::RegModel& model) {
    const auto& keys = hive.Keys();
    bool same = keys.size() == model.keys.size();
    for (std::size_t k = 0; same && k < keys.size(); ++k) {
        const auto& values = keys[k].values;
        const auto& expected = model.keys[k].values;
        same = keys[k].path == model.keys[k].path && values.size() == expected.size();
        for (std::size_t v = 0; same && v < values.size(); ++v) {
            same = values[v].name == expected[v].name && values[v].type == expected[v].type &&
                   values[v].data == expected[v].data;
        }
    }
    if (!same) {
        Fail(target, "the hive differs from what the model makes of it",
             "hive:\n" + formats::SerialiseHive(hive) + "\nmodel:\n" + Describe(model));
    }
}

// The key lines of the text the writer makes of the hive come in the order
// of the model's export.
inline void CheckExportOrder(const char* target, const formats::Hive& hive, const model::RegModel& model) {
    const std::string written = formats::SerialiseHive(hive);
    std::vector<std::string> paths;
    constexpr std::string_view open = "\r\n[HKEY_CURRENT_USER";
    for (std::size_t at = written.find(open); at != std::string::npos; at = written.find(open, at + 1)) {
        std::size_t start = at + open.size();
        const std::size_t end = written.find("]\r\n", start);
        if (start < end && written[start] == '\\') ++start;
        paths.push_back(written.substr(start, end - start));
    }
    if (paths != model::ExportOrder(model)) Fail(target, "the keys are not written in the export's order", written);
}

} // namespace tolvex::fuzz
