// Whatever the four values of a login hold, the string built for FreeTDS
// yields, under the driver manager's rules and under FreeTDS's rules alike,
// exactly the intended keywords with exactly the intended values; or the
// build refuses, naming a field whose value no form can carry, and only
// then.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SqlServerLogin login;
    login.server.host = Next(data, size);
    login.user = Next(data, size);
    login.password = Next(data, size);
    login.database = Next(data, size);
    login.server.port = 1433;

    const Driver driver{u"FreeTDS", DriverFamily::FreeTds};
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
        {u"DRIVER", u"FreeTDS"},
        {u"SERVER", local ? u"127.0.0.1" : login.server.host},
        {u"PORT", u"1433"},
        {u"UID", login.user},
        {u"PWD", login.password},
        {u"DATABASE", login.database},
        {u"TDS_VERSION", u"7.4"},
        {u"ENCRYPTION", u"request"},
    };
    if (tolvex::model::Folded(tolvex::model::DriverManagerPairs(text)) != intended) {
        Fail("the driver manager would read other keywords or values");
    }
    if (tolvex::model::Folded(tolvex::model::FreeTdsPairs(text)) != intended) {
        Fail("FreeTDS would read other keywords or values");
    }
    return 0;
}
