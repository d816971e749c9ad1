#pragma once
// Rules of the toolkit that do not depend on any toolkit.
#include <string>
#include <string_view>

namespace tolvex::platform {

// The application's title from the executable's path: without its folder
// (either separator), cut before the first dot, every character after the
// first in lower case. "C:\\APP\\TOLVEX.EXE" gives "Tolvex". The UTF-16 form
// is for a name the ANSI code page cannot spell.
std::string ApplicationTitle(std::string_view executablePath);
std::u16string ApplicationTitle(std::u16string_view executablePath);

// The general error handler's text: a full stop is added unless the text
// is empty or its last byte is not above '.'.
std::string ErrorBoxText(std::string_view text);

} // namespace tolvex::platform
