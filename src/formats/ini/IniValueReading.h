#pragma once
// A value as the Windows profile functions give it to the caller.
#include <string>
#include <string_view>

namespace tolvex::formats {

// The raw value of an entry, unquoted and cut as a read gives it, in the
// ANSI code page.
std::string ValueAsRead(std::string_view raw);
std::string ValueAsRead(std::u16string_view raw);

} // namespace tolvex::formats
