#include "platform/toolkit/Texts.h"

namespace tolvex::platform {

namespace {

template <typename C>
std::basic_string<C> TitleOf(std::basic_string_view<C> executablePath) {
    const C separators[] = {C('\\'), C('/')};
    const auto slash = executablePath.find_last_of(std::basic_string_view<C>(separators, 2));
    auto name = slash == std::basic_string_view<C>::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find(C('.')));
    std::basic_string<C> title(name);
    // ASCII lower-casing only: lead bytes of double-byte characters must not
    // be touched.
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= C('A') && title[i] <= C('Z')) title[i] = static_cast<C>(title[i] - C('A') + C('a'));
    }
    return title;
}

} // namespace

std::string ApplicationTitle(std::string_view executablePath) { return TitleOf(executablePath); }

std::u16string ApplicationTitle(std::u16string_view executablePath) { return TitleOf(executablePath); }

std::string ErrorBoxText(std::string_view text) {
    std::string shown(text);
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
    return shown;
}

} // namespace tolvex::platform
