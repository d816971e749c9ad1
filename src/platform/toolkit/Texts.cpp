#include "platform/toolkit/Texts.h"

namespace tolvex::toolkit {

std::string ApplicationTitle(std::string_view executablePath) {
    const auto slash = executablePath.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    // ASCII lower-casing only: lead and trail bytes of double-byte characters
    // must not be touched.
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
    return title;
}

std::string ErrorBoxText(std::string_view text) {
    std::string shown(text);
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
    return shown;
}

} // namespace tolvex::toolkit
