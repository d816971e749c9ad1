#include "settings/ConnectionString.h"

#include "platform/codepage/TextRules.h"
#include "settings/Texts.h"

#include <string_view>

namespace tolvex {

namespace {

// The last character of a GBK text, found by walking from the start (a
// trail byte can look like a lead byte).
std::string_view LastCharacter(std::string_view text) {
    std::size_t i = 0;
    std::size_t last = 0;
    while (i < text.size()) {
        last = i;
        i += platform::GbkCharLength(text, i);
    }
    return text.substr(last);
}

bool NeedsQuoting(std::string_view value) {
    if (value.empty()) return false;
    // GBK trail bytes are 0x40 and above, so these ASCII bytes are always
    // characters of their own.
    if (value.find_first_of(";'\"") != std::string_view::npos) return true;
    // "Key==x" reads as the escaped '=' of a keyword "Key=x".
    if (value.front() == '=') return true;
    // Trim has removed the ASCII blanks; the parser would drop these.
    return value.substr(0, 2) == text::kIdeographicSpace || LastCharacter(value) == text::kIdeographicSpace;
}

std::string Quote(std::string_view value) {
    const bool hasDouble = value.find('"') != std::string_view::npos;
    const bool hasSingle = value.find('\'') != std::string_view::npos;
    const char quote = (hasDouble && !hasSingle) ? '\'' : '"';
    std::string quoted(1, quote);
    for (char c : value) {
        if (c == quote) quoted += quote; // the enclosing quote is doubled inside
        quoted += c;
    }
    quoted += quote;
    return quoted;
}

std::string Value(std::string_view field) {
    const std::string trimmed = Trim(field);
    return NeedsQuoting(trimmed) ? Quote(trimmed) : trimmed;
}

} // namespace

std::string BuildConnectionString(const ConnectionSettings& settings) {
    return "Provider=SQLOLEDB.1;Password=" + Value(settings.Password) +
           ";Persist Security Info=True;User ID=" + Value(settings.Login) +
           ";Initial Catalog=" + Value(settings.Database) + ";Data Source=" + Value(settings.Server);
}

} // namespace tolvex
