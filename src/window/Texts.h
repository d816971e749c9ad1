#pragma once
// The window's own texts, as GBK bytes (see settings/Texts.h for why).
#include <string_view>

namespace tolvex::text {

inline constexpr std::string_view kCaption       = "\xCA\xFD\xBE\xDD\xBF\xE2\xC9\xE8\xB6\xA8";         // 数据库设定
inline constexpr std::string_view kCannotConnect = "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xCA\xFD\xBE\xDD\xBF\xE2"; // 无法连接数据库
inline constexpr std::string_view kTestPassed    = "\xCA\xFD\xBE\xDD\xBF\xE2\xB2\xE2\xCA\xD4\xD5\xFD\xB3\xA3"; // 数据库测试正常

// A field holding characters the code page lacks: “<field>”中有系统代码页无法表示的字符
inline constexpr std::string_view kOpenQuote       = "\xA1\xB0"; // “
inline constexpr std::string_view kUnrepresentable = "\xA1\xB1\xD6\xD0\xD3\xD0\xCF\xB5\xCD\xB3\xB4\xFA\xC2\xEB"
                                                     "\xD2\xB3\xCE\xDE\xB7\xA8\xB1\xED\xCA\xBE\xB5\xC4\xD7\xD6\xB7\xFB";
inline constexpr std::string_view kLabelColon      = "\xA3\xBA"; // ：, which ends each field's label

} // namespace tolvex::text
