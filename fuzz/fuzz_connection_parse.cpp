// The connection-string parser against arbitrary text: the input's bytes as
// little-endian UTF-16 units, and the same bytes as ANSI text converted the
// way the program converts its connection string. Each parses or refuses
// with Error, and so do the server name's parser and the whole SQL Server
// login; whatever gives a login gives a whole ODBC string.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tolvex::platform::odbc;

namespace {

void Parse(const std::u16string& text) {
    try {
        for (const auto& [keyword, value] : ParseOleDbConnectionString(text)) {
            // Keywords are folded and never empty.
            if (keyword.empty()) std::abort();
            for (char16_t c : keyword) {
                if (c >= u'A' && c <= u'Z') std::abort();
            }
        }
    } catch (const tolvex::Error&) {
    }
    try {
        const DataSource source = ParseDataSource(text);
        if (source.port && *source.port == 0) std::abort();
    } catch (const tolvex::Error&) {
    }
    try {
        const SqlServerLogin login = ParseSqlServerConnectionString(text);
        for (const Driver& driver : {Driver{u"FreeTDS", DriverFamily::FreeTds},
                                     Driver{u"ODBC Driver 18 for SQL Server", DriverFamily::Driver18}}) {
            (void)BuildOdbcConnectionString(driver, login);
        }
    } catch (const tolvex::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    Parse(units);
    Parse(tolvex::platform::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
