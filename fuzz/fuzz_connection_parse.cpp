// The connection-string parser against arbitrary text: the input's bytes as
// little-endian UTF-16 units, and the same bytes as ANSI text converted the
// way the program converts its connection string. Each parses or refuses
// with Error, and so do the server name's parser and the whole SQL Server
// login; whatever gives a login gives a whole ODBC string.
//
// What parses must come back: the pairs written out again (keyword with
// '=' doubled, value in double quotes, '"' doubled) parse to the same
// pairs; and the four values the program keeps, put through the builder as
// the window would (in the code page, trimmed), parse back to exactly those
// trimmed values, as fuzz_connection_build checks from the other end.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "settings/ConnectionString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

using namespace tolvex::platform::odbc;

namespace {

using Pairs = std::map<std::u16string, std::u16string>;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_connection_parse: %s\n", what);
    std::abort();
}

std::u16string Written(const Pairs& pairs) {
    std::u16string text;
    for (const auto& [keyword, value] : pairs) {
        for (char16_t c : keyword) text += c == u'=' ? u"==" : std::u16string(1, c);
        text += u"=\"";
        for (char16_t c : value) text += c == u'"' ? u"\"\"" : std::u16string(1, c);
        text += u"\";";
    }
    return text;
}

void CheckBuiltBack(const Pairs& pairs) {
    const auto field = [&pairs](const char16_t* keyword) -> std::optional<std::string> {
        const auto it = pairs.find(keyword);
        if (it == pairs.end()) return std::string();
        try {
            return tolvex::platform::Utf16ToAnsi(it->second);
        } catch (const tolvex::Error&) {
            return std::nullopt; // the window could not have held it
        }
    };
    tolvex::ConnectionSettings settings;
    const auto password = field(u"password"), login = field(u"user id"), database = field(u"initial catalog"),
               server = field(u"data source");
    if (!password || !login || !database || !server) return;
    settings.Password = *password;
    settings.Login = *login;
    settings.Database = *database;
    settings.Server = *server;
    const auto ansi = [](const std::string& text) { return tolvex::platform::AnsiToUtf16(tolvex::Trim(text)); };
    const Pairs expected = {
        {u"provider", u"SQLOLEDB.1"},
        {u"password", ansi(settings.Password)},
        {u"persist security info", u"True"},
        {u"user id", ansi(settings.Login)},
        {u"initial catalog", ansi(settings.Database)},
        {u"data source", ansi(settings.Server)},
    };
    Pairs again;
    try {
        again = ParseOleDbConnectionString(tolvex::platform::AnsiToUtf16(tolvex::BuildConnectionString(settings)));
    } catch (const tolvex::Error&) {
        Fail("the string built from parsed values is refused");
    }
    if (again != expected) Fail("the string built from parsed values does not parse back to them, trimmed");
}

void Parse(const std::u16string& text) {
    try {
        const Pairs pairs = ParseOleDbConnectionString(text);
        for (const auto& [keyword, value] : pairs) {
            // Keywords are folded and never empty.
            if (keyword.empty()) Fail("an empty keyword");
            for (char16_t c : keyword) {
                if (c >= u'A' && c <= u'Z') Fail("a keyword not folded");
            }
        }
        Pairs again;
        try {
            again = ParseOleDbConnectionString(Written(pairs));
        } catch (const tolvex::Error&) {
            Fail("the pairs written out again are refused");
        }
        if (again != pairs) Fail("the pairs written out again parse to other pairs");
        CheckBuiltBack(pairs);
    } catch (const tolvex::Error&) {}
    try {
        const DataSource source = ParseDataSource(text);
        if (source.port && *source.port == 0) Fail("port 0 accepted");
    } catch (const tolvex::Error&) {}
    try {
        const SqlServerLogin login = ParseSqlServerConnectionString(text);
        for (const Driver& driver : {Driver{u"FreeTDS", DriverFamily::FreeTds},
                                     Driver{u"ODBC Driver 18 for SQL Server", DriverFamily::Driver18}}) {
            (void)BuildOdbcConnectionString(driver, login);
        }
    } catch (const tolvex::Error&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    Parse(units);
    Parse(tolvex::platform::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
