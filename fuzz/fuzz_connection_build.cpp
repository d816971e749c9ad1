// The connection string the program builds, from arbitrary field values,
// must parse back to exactly the trimmed values, whatever they hold: the
// string is converted from the ANSI code page as the connection layer gets
// it, and each value is compared with its own trimmed text converted alike.
//
// Input: password, login, database and server, each ended by a backslash and
// one other byte (a doubled backslash is a backslash of the value).
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "settings/ConnectionString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using tolvex::platform::AnsiToUtf16;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& built) {
    std::fprintf(stderr, "fuzz_connection_build: %s\n%s\n", what, built.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tolvex::ConnectionSettings settings;
    settings.Password = input.ConsumeRandomLengthString();
    settings.Login = input.ConsumeRandomLengthString();
    settings.Database = input.ConsumeRandomLengthString();
    settings.Server = input.ConsumeRandomLengthString();
    settings.ReportPath = input.ConsumeRemainingBytesAsString();

    const std::string built = tolvex::BuildConnectionString(settings);
    std::map<std::u16string, std::u16string> pairs;
    try {
        pairs = tolvex::platform::odbc::ParseOleDbConnectionString(AnsiToUtf16(built));
    } catch (const tolvex::Error& error) {
        Fail(error.what(), built);
    }
    const std::map<std::u16string, std::u16string> expected = {
        {u"provider", u"SQLOLEDB.1"},
        {u"password", AnsiToUtf16(tolvex::Trim(settings.Password))},
        {u"persist security info", u"True"},
        {u"user id", AnsiToUtf16(tolvex::Trim(settings.Login))},
        {u"initial catalog", AnsiToUtf16(tolvex::Trim(settings.Database))},
        {u"data source", AnsiToUtf16(tolvex::Trim(settings.Server))},
    };
    if (pairs != expected) Fail("the string does not parse back to the trimmed values", built);
    return 0;
}
