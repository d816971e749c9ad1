// BuildConnectionString: the exact text, and that the layer's parser reads
// back exactly the trimmed values, whatever they hold.
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "settings/ConnectionString.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

ConnectionSettings Settings(std::string server, std::string database, std::string login, std::string password) {
    return ConnectionSettings{std::move(server), std::move(database), std::move(login), std::move(password), "C:\\r"};
}

struct Case {
    const char* name;
    ConnectionSettings settings;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BuildConnectionStringTest : public ::testing::TestWithParam<Case> {};

TEST_P(BuildConnectionStringTest, GivesExactText) {
    EXPECT_EQ(BuildConnectionString(GetParam().settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BuildConnectionStringTest,
    ::testing::Values(
        Case{
            "plain", Settings("srv01", "erp", "sa", "pw"),
            "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=erp;Data Source=srv01"},
        Case{
            "trimmed_and_unquoted", Settings(" \tsrv\\inst,1433 ", "\n erp ", " sa", "p w\x01"),
            "Provider=SQLOLEDB.1;Password=p w;Persist Security Info=True;User ID=sa;Initial Catalog=erp;Data Source=srv\\inst,1433"},
        // '=' inside, braces, GBK text (数据库) and a GBK space inside stay as typed.
        Case{
            "unquoted_specials", Settings("srv", "\xCA\xFD\xBE\xDD\xBF\xE2", "a=b", "{x}\xA1\xA1y"),
            "Provider=SQLOLEDB.1;Password={x}\xA1\xA1y;Persist Security Info=True;User ID=a=b;Initial Catalog=\xCA\xFD\xBE\xDD\xBF\xE2;Data Source=srv"},
        Case{
            "semicolon", Settings("srv", "db", "sa", "a;Data Source=evil"),
            "Provider=SQLOLEDB.1;Password=\"a;Data Source=evil\";Persist Security Info=True;User ID=sa;Initial Catalog=db;Data Source=srv"},
        Case{
            "single_quote", Settings("srv", "o'brien", "sa", "pw"),
            "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=\"o'brien\";Data Source=srv"},
        Case{
            "double_quote_only", Settings("srv", "db", "say\"hi\"", "pw"),
            "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID='say\"hi\"';Initial Catalog=db;Data Source=srv"},
        Case{
            "both_quotes", Settings("srv", "db", "sa", "a'b\"c"),
            "Provider=SQLOLEDB.1;Password=\"a'b\"\"c\";Persist Security Info=True;User ID=sa;Initial Catalog=db;Data Source=srv"},
        Case{
            "leading_equals", Settings("srv", "db", "sa", "==x"),
            "Provider=SQLOLEDB.1;Password=\"==x\";Persist Security Info=True;User ID=sa;Initial Catalog=db;Data Source=srv"},
        // An ideographic space at an end survives Trim; quoting keeps it.
        Case{
            "ideographic_space_at_end", Settings("srv", "db", "\xA1\xA1sa", "pw\xA1\xA1"),
            "Provider=SQLOLEDB.1;Password=\"pw\xA1\xA1\";Persist Security Info=True;User ID=\"\xA1\xA1sa\";Initial Catalog=db;Data Source=srv"}),
    [](const auto& info) { return std::string(info.param.name); });

// The string is what the layer parses: each value must come back as the
// trimmed field, character for character.
TEST(BuildConnectionStringTest, LayerReadsBackTheTrimmedValues) {
    const char* values[] = {"plain",
                            "a;b",
                            "a'b",
                            "a\"b",
                            "a'b\"c\"\"d",
                            "'",
                            "\"",
                            ";",
                            "==",
                            "=x",
                            "x=",
                            "{}",
                            "}",
                            "a}b{",
                            "Data Source=evil;x",
                            "  padded  ",
                            "\xC3\xDC\xC2\xEB;\xA1\xA1",
                            "\xA1\xA1",
                            "\xB7\xFE\xA1\xA1"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const ConnectionSettings settings = Settings("srv", std::string(value) + "db", std::string("u") + value, value);
        const auto login =
            platform::odbc::ParseSqlServerConnectionString(platform::AnsiToUtf16(BuildConnectionString(settings)));
        EXPECT_EQ(login.password, platform::AnsiToUtf16(Trim(settings.Password)));
        EXPECT_EQ(login.user, platform::AnsiToUtf16(Trim(settings.Login)));
        EXPECT_EQ(login.database, platform::AnsiToUtf16(Trim(settings.Database)));
    }
}

} // namespace
} // namespace tolvex
