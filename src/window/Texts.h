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
// “<field>”中有换行，无法写入系统文件
inline constexpr std::string_view kLineBreakInIni  = "\xA1\xB1\xD6\xD0\xD3\xD0\xBB\xBB\xD0\xD0\xA3\xAC\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB"
                                                     "\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE";
// A value the database driver cannot be handed:
// “<field>”中的字符组合无法传给数据库驱动程序，测试未进行
inline constexpr std::string_view kNotCarried = "\xA1\xB1\xD6\xD0\xB5\xC4\xD7\xD6\xB7\xFB\xD7\xE9\xBA\xCF\xCE\xDE\xB7\xA8"
                                                "\xB4\xAB\xB8\xF8\xCA\xFD\xBE\xDD\xBF\xE2\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2"
                                                "\xA3\xAC\xB2\xE2\xCA\xD4\xCE\xB4\xBD\xF8\xD0\xD0";
// 所选文件的路径中有系统代码页无法表示的字符，“报表路径”保持不变
inline constexpr std::string_view kBrowsedPathUnrepresentable =
    "\xCB\xF9\xD1\xA1\xCE\xC4\xBC\xFE\xB5\xC4\xC2\xB7\xBE\xB6\xD6\xD0\xD3\xD0\xCF\xB5\xCD\xB3\xB4\xFA\xC2\xEB\xD2\xB3"
    "\xCE\xDE\xB7\xA8\xB1\xED\xCA\xBE\xB5\xC4\xD7\xD6\xB7\xFB\xA3\xAC\xA1\xB0\xB1\xA8\xB1\xED\xC2\xB7\xBE\xB6\xA1\xB1"
    "\xB1\xA3\xB3\xD6\xB2\xBB\xB1\xE4";

// The server field's list: where a stored name comes from, what an answer
// tells, and the line under the list while it fills and once it has.
inline constexpr std::string_view kFromRegistry  = "\xD7\xA2\xB2\xE1\xB1\xED";         // 注册表
inline constexpr std::string_view kFromIniFile   = "\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE"; // 系统文件
inline constexpr std::string_view kClustered     = "\xC8\xBA\xBC\xAF";                 // 群集
inline constexpr std::string_view kNoTcp         = "\xCE\xDE TCP";                     // 无 TCP
inline constexpr std::string_view kSearching     = "\xD5\xFD\xD4\xDA\xB2\xE9\xD5\xD2\xB7\xFE\xCE\xF1\xC6\xF7\xA1\xAD"; // 正在查找服务器…
inline constexpr std::string_view kNoServerFound = "\xCE\xB4\xD5\xD2\xB5\xBD\xB7\xFE\xCE\xF1\xC6\xF7"; // 未找到服务器
// 找到 <n> 台服务器
inline constexpr std::string_view kFoundBefore   = "\xD5\xD2\xB5\xBD ";
inline constexpr std::string_view kFoundAfter    = " \xCC\xA8\xB7\xFE\xCE\xF1\xC6\xF7";
// After that line when the list's bounds left answers out: （部分回答未列出）
inline constexpr std::string_view kAnswersDropped = "\xA3\xA8\xB2\xBF\xB7\xD6\xBB\xD8\xB4\xF0\xCE\xB4\xC1\xD0\xB3\xF6\xA3\xA9";

} // namespace tolvex::text
