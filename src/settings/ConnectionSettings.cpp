#include "settings/ConnectionSettings.h"

#include "settings/Texts.h"

namespace tolvex {

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
} // namespace

std::string Trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

namespace {

bool FirstEmptySaid(const ConnectionSettings& settings, const MessageSink& showMessage, bool withDatabase) {
    const struct {
        const std::string& value;
        std::string_view message;
        bool database;
    } required[] = {
        {settings.Server, text::kServerEmpty, false},
        {settings.Database, text::kDatabaseEmpty, true},
        {settings.Login, text::kLoginEmpty, false},
        {settings.Password, text::kPasswordEmpty, false},
    };
    for (const auto& field : required) {
        if (field.database && !withDatabase) continue;
        if (Trim(field.value).empty()) {
            showMessage(field.message);
            return false;
        }
    }
    return true;
}

} // namespace

bool CheckInput(const ConnectionSettings& settings, const MessageSink& showMessage) {
    return FirstEmptySaid(settings, showMessage, true);
}

bool CheckLoginInput(const ConnectionSettings& settings, const MessageSink& showMessage) {
    return FirstEmptySaid(settings, showMessage, false);
}

} // namespace tolvex
