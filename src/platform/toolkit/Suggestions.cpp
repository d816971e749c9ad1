#include "platform/toolkit/Suggestions.h"

#include "platform/codepage/Codepage.h"

#include <algorithm>

namespace tolvex::platform {

namespace {

// Compared as UTF-16, where a trail byte of a double-byte character cannot
// pass for a letter.
std::u16string Folded(std::string_view text) {
    std::u16string folded = AnsiToUtf16(text);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

} // namespace

std::vector<std::size_t> MatchingSuggestions(const std::vector<Suggestion>& items, std::string_view typed,
                                             std::size_t first) {
    const std::u16string wanted = Folded(typed);
    std::vector<std::size_t> matching;
    for (std::size_t i = first; i < items.size(); ++i) {
        if (wanted.empty() || Folded(items[i].text).find(wanted) != std::u16string::npos) matching.push_back(i);
    }
    return matching;
}

} // namespace tolvex::platform
