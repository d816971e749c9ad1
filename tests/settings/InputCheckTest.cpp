// Trim and the input check: the rules every command and store shares.
#include "settings/ConnectionSettings.h"
#include "settings/Texts.h"
#include "platform/codepage/Codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

TEST(Trim, RemovesBytesUpTo32AtBothEndsOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  srv01  ", "srv01"},
        {std::string("\x01\x1f srv 01 \x20", 11), "srv 01"},
        {"\x7f"
         "x\x7f",
         "\x7f"
         "x\x7f"}, // DEL is above 32
        // GBK: no byte of a double-byte character is 32 or less.
        {" \xB7\xFE\xCE\xF1\xC6\xF7 ", "\xB7\xFE\xCE\xF1\xC6\xF7"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(CheckInput, ShowsTheFirstMissingValueOnlyInFixedOrder) {
    const struct {
        const char* name;
        ConnectionSettings settings;
        std::vector<std::string> shown;
    } cases[] = {
        {"all empty", {}, {std::string(text::kServerEmpty)}},
        {"server blanks and tabs", {" \t ", "db", "sa", "pw", ""}, {std::string(text::kServerEmpty)}},
        {"database missing", {"srv", "", "", "", ""}, {std::string(text::kDatabaseEmpty)}},
        {"login missing", {"srv", "db", "\r\n", "pw", ""}, {std::string(text::kLoginEmpty)}},
        {"password blank", {"srv", "db", "sa", "   ", ""}, {std::string(text::kPasswordEmpty)}},
        {"complete, report empty", {"srv", "db", "sa", "pw", ""}, {}},
        {"surrounding blanks pass", {"  srv  ", " db", "sa ", " pw ", ""}, {}},
        {"Chinese values pass",
         {"\xB7\xFE\xCE\xF1", "\xCA\xFD\xBE\xDD", "\xD3\xC3\xBB\xA7", "\xC3\xDC\xC2\xEB", ""},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        const bool ok = CheckInput(c.settings, [&shown](std::string_view m) { shown.emplace_back(m); });
        EXPECT_EQ(ok, c.shown.empty());
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(Texts, MessagesAndSectionNamesAreTheirChineseTextsInGbk) {
    const std::vector<std::pair<std::string_view, std::u16string>> texts = {
        {text::kServerEmpty, u"服务器名不能为空"},
        {text::kDatabaseEmpty, u"数据库名不能为空"},
        {text::kLoginEmpty, u"登陆账号名不能为空"},
        {text::kPasswordEmpty, u"密码不能为空"},
        {text::kSectionServer, u"服务器名"},
        {text::kSectionDatabase, u"数据库"},
        {text::kSectionLogin, u"用户"},
        {text::kSectionPassword, u"密码"},
        {text::kSectionReport, u"报表"},
        {text::kSectionLogUser, u"登陆名"},
    };
    for (const auto& [bytes, chinese] : texts) {
        EXPECT_EQ(platform::AnsiToUtf16(bytes), chinese);
        EXPECT_EQ(bytes.size(), 2 * chinese.size()); // GBK: two bytes for each Chinese character
    }
}

} // namespace
} // namespace tolvex
