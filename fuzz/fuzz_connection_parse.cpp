// The connection-string parser against arbitrary UTF-16 text (the input's
// bytes as little-endian units): it parses or refuses with Error, and so do
// the server name's parser and the whole SQL Server login.
#include "platform/Error.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tolvex::platform::odbc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);

    try {
        const auto pairs = ParseOleDbConnectionString(text);
        for (const auto& [keyword, value] : pairs) {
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
        // Whatever parses is handed to a driver: its string must be whole.
        for (const Driver& driver : {Driver{u"FreeTDS", DriverFamily::FreeTds},
                                     Driver{u"ODBC Driver 18 for SQL Server", DriverFamily::Driver18}}) {
            (void)BuildOdbcConnectionString(driver, login);
        }
    } catch (const tolvex::Error&) {
    }
    return 0;
}
