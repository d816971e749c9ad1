#pragma once
// The program's own texts, as GBK (code page 936) bytes: the stores hold
// them byte for byte, so they are spelled as bytes, not left to the
// compiler's source encoding.
#include <string_view>

namespace tolvex::text {

// Input check messages.
inline constexpr std::string_view kServerEmpty   = "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";     // 服务器名不能为空
inline constexpr std::string_view kDatabaseEmpty = "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";     // 数据库名不能为空
inline constexpr std::string_view kLoginEmpty    = "\xB5\xC7\xC2\xBD\xD5\xCB\xBA\xC5\xC3\xFB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"; // 登陆账号名不能为空
inline constexpr std::string_view kPasswordEmpty = "\xC3\xDC\xC2\xEB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";                     // 密码不能为空

// Sections of sysconfig.ini.
inline constexpr std::string_view kSectionServer   = "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB"; // 服务器名
inline constexpr std::string_view kSectionDatabase = "\xCA\xFD\xBE\xDD\xBF\xE2";         // 数据库
inline constexpr std::string_view kSectionLogin    = "\xD3\xC3\xBB\xA7";                 // 用户
inline constexpr std::string_view kSectionPassword = "\xC3\xDC\xC2\xEB";                 // 密码
inline constexpr std::string_view kSectionReport   = "\xB1\xA8\xB1\xED";                 // 报表
inline constexpr std::string_view kSectionLogUser  = "\xB5\xC7\xC2\xBD\xC3\xFB";         // 登陆名

} // namespace tolvex::text
