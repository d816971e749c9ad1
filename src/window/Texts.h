#pragma once
// The window's own texts, as GBK bytes (see settings/Texts.h for why).
#include <string_view>

namespace tolvex::text {

inline constexpr std::string_view kCaption       = "\xCA\xFD\xBE\xDD\xBF\xE2\xC9\xE8\xB6\xA8";         // 数据库设定
inline constexpr std::string_view kCannotConnect = "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xCA\xFD\xBE\xDD\xBF\xE2"; // 无法连接数据库
inline constexpr std::string_view kTestPassed    = "\xCA\xFD\xBE\xDD\xBF\xE2\xB2\xE2\xCA\xD4\xD5\xFD\xB3\xA3"; // 数据库测试正常

} // namespace tolvex::text
