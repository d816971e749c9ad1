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

bool CheckInput(const ConnectionSettings& settings, const MessageSink& showMessage) {
    const struct {
        const std::string& value;
        std::string_view message;
    } required[] = {
        {settings.Server, text::kServerEmpty},
        {settings.Database, text::kDatabaseEmpty},
        {settings.Login, text::kLoginEmpty},
        {settings.Password, text::kPasswordEmpty},
    };
    for (const auto& field : required) {
        if (Trim(field.value).empty()) {
            showMessage(field.message);
            return false;
        }
    }
    return true;
}

} // namespace tolvex
