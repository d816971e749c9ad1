// Whatever the four values of a login hold, the string built for FreeTDS
// yields, under the driver manager's rules and under FreeTDS's rules alike,
// exactly the intended keywords with exactly the intended values; or the
// build refuses, naming a field whose value no form can carry, and only
// then. And the data source written for FreeTDS instead (where the platform
// can: the user and password then go to SQLConnect) reads back, under the
// odbc.ini reader's rules, as exactly its one section with exactly the
// intended entries; or it is refused, naming a field whose value holds a
// line end or NUL, a blank at an end, or more than the reader takes.
//
// Input: host, user, password and database as UTF-16 code units (two bytes
// each, little-endian), each ended by a 0xFFFF unit; the rest is ignored.
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "models/OdbcStringModels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tolvex::platform;
using namespace tolvex::platform::odbc;
using tolvex::model::Pairs;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_connection_freetds: %s\n", what);
    std::abort();
}

std::u16string Next(const std::uint8_t*& data, std::size_t& size) {
    std::u16string text;
    while (size >= 2) {
        const char16_t unit = static_cast<char16_t>(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
        if (unit == 0xFFFF) break;
        text += unit;
    }
    return text;
}

// The rule stated apart from the builder: a value no form can carry holds
// a NUL, or a '}' together with a ';', a leading '{' or a blank at an end.
bool Carriable(const std::u16string& value) {
    if (value.find(u'\0') != std::u16string::npos) return false;
    if (value.find(u'}') == std::u16string::npos) return true;
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    return value.find(u';') == std::u16string::npos && value.front() != u'{' && !blank(value.front()) &&
           !blank(value.back());
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        const bool pair =
            cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (pair) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
    }
    return out;
}

// The rule for a data source's value, stated apart from the writer.
bool FitsTheIniReader(const std::u16string& value) {
    for (char16_t c : value) {
        if (c == u'\n' || c == u'\r' || c == u'\0' || c == u'\v' || c == u'\f') return false;
    }
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    if (!value.empty() && (blank(value.front()) || blank(value.back()))) return false;
    return Utf8(value).size() <= kMaxDataSourceValue;
}

void CheckDataSource(const Driver& driver, const SqlServerLogin& login, bool local) {
    const char* const name = "Tolvex-0123456789abcdef-1";
    std::string section;
    try {
        section = DataSourceSection(name, FreeTdsDataSource(driver, login));
    } catch (const FieldNotCarried& refusal) {
        if (refusal.Field() == LoginField::Database ? FitsTheIniReader(login.database)
                                                    : local || FitsTheIniReader(login.server.host)) {
            Fail("a value the data source carries was refused");
        }
        return;
    }
    if (!local && !FitsTheIniReader(login.server.host)) Fail("a server name the data source cannot carry was accepted");
    if (!FitsTheIniReader(login.database)) Fail("a database the data source cannot carry was accepted");
    tolvex::model::IniEntries intended = {{"Driver", "FreeTDS"},
                                          {"Server", local ? "127.0.0.1" : Utf8(login.server.host)},
                                          {"Port", "1433"},
                                          {"TDS_Version", "7.4"},
                                          {"Encryption", "require"}};
    if (!login.database.empty()) intended.emplace_back("Database", Utf8(login.database));
    const tolvex::model::IniSections read = tolvex::model::IniFile(section);
    if (read.size() != 1 || read[0].first != name) Fail("the data source reads as other sections");
    if (read[0].second != intended) Fail("the data source reads as other entries or values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SqlServerLogin login;
    login.server.host = Next(data, size);
    login.user = Next(data, size);
    login.password = Next(data, size);
    login.database = Next(data, size);
    login.server.port = 1433;

    const Driver driver{u"FreeTDS", DriverFamily::FreeTds};
    {
        std::u16string lower = login.server.host;
        for (char16_t& c : lower) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        CheckDataSource(driver, login, lower.empty() || lower == u"localhost");
    }
    std::u16string text;
    try {
        text = BuildOdbcConnectionString(driver, login);
    } catch (const FieldNotCarried& refusal) {
        const std::u16string* named = nullptr;
        switch (refusal.Field()) {
        case LoginField::Server: named = &login.server.host; break;
        case LoginField::User: named = &login.user; break;
        case LoginField::Password: named = &login.password; break;
        case LoginField::Database: named = &login.database; break;
        }
        if (Carriable(*named)) Fail("a value that one form carries was refused");
        return 0;
    }
    std::u16string lower = login.server.host;
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    // This computer is reached by its loopback address.
    const bool local = lower.empty() || lower == u"localhost";
    if (!local && !Carriable(login.server.host)) Fail("an uncarriable server name was accepted");
    for (const std::u16string* value : {&login.user, &login.password, &login.database}) {
        if (!Carriable(*value)) Fail("an uncarriable value was accepted");
    }
    const Pairs intended = {
        {u"DRIVER", u"FreeTDS"},  {u"SERVER", local ? u"127.0.0.1" : login.server.host},
        {u"PORT", u"1433"},       {u"UID", login.user},
        {u"PWD", login.password}, {u"DATABASE", login.database},
        {u"TDS_VERSION", u"7.4"}, {u"ENCRYPTION", u"require"},
        {u"APP", u"Tolvex"},
    };
    if (tolvex::model::Folded(tolvex::model::DriverManagerPairs(text)) != intended) {
        Fail("the driver manager would read other keywords or values");
    }
    if (tolvex::model::Folded(tolvex::model::FreeTdsPairs(text)) != intended) {
        Fail("FreeTDS would read other keywords or values");
    }
    return 0;
}
