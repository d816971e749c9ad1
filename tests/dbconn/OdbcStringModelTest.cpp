// The models of the driver manager's and FreeTDS's connection-string
// parsers (fuzz/models), which the fuzz target of the built string trusts,
// checked against the real libraries: which DRIVER the manager loads (a
// probe library leaves a mark), and which user, password and database
// FreeTDS sends (the test server records the login).
#include "Error.h"
#include "TdsTestServer.h"
#include "models/OdbcStringModels.h"
#include "platform/dbconn/odbc/OdbcApi.h"
#include "support/Child.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvex {
namespace {

std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string Replace(std::u16string text, std::u16string_view what, std::u16string_view with) {
    for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// The last value of a keyword, as both libraries let the last one count.
std::u16string Last(const model::Pairs& pairs, std::u16string_view keyword) {
    std::u16string value;
    for (const auto& [name, text] : model::Folded(pairs)) {
        if (name == keyword) value = text;
    }
    return value;
}

// One SQLDriverConnectW in a child process, so that a library loaded by one
// case cannot hide the next one's load.
void ConnectInChild(const std::u16string& text, const std::string& mark) {
    test::RunInChild([&] {
        ::setenv("TOLVEX_PROBE_MARK", mark.c_str(), 1);
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), SQL_IS_UINTEGER);
        std::u16string copy = text;
        SQLSMALLINT length = 0;
        SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(copy.data()), SQL_NTS, nullptr, 0, &length,
                          SQL_DRIVER_NOPROMPT);
        return std::string();
    });
}

std::u16string Base(const test::TdsTestServer& server) {
    return u"DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=" + U16(std::to_string(server.Port())) + u";TDS_Version=7.4";
}

TEST(OdbcStringModelTest, TheDriverManagerLoadsTheDriverTheModelReads) {
    test::TdsTestServer server({});
    const test::TempFolder folder;
    const std::u16string probe = U16(TOLVEX_PROBE_LIBRARY);
    // P stands for the probe library's path.
    const std::u16string tails[] = {
        u";PWD={x}DRIVER=P;}",   u";PWD={x}}DRIVER=P;}",  u";PWD=x}DRIVER=P",     u";PWD={x}y;DRIVER=P",
        u";PWD={x} ;DRIVER=P",   u";PWD={a}}};DRIVER=P",  u";PWD={a}};DRIVER=P",  u";driver=P",
        u"; DRIVER =P",          u";PWD;DRIVER=P",        u";PWD={a;DRIVER=P}",   u";PWD=a{b;DRIVER=P",
        u";PWD={open;DRIVER=P",  u";\tDRIVER=P;UID=u",    u";DRIVER=P;DRIVER=FreeTDS",
    };
    int loads = 0;
    for (std::size_t i = 0; i < std::size(tails); ++i) {
        const std::u16string text = Base(server) + Replace(tails[i], u"P", probe);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const std::string mark = folder / ("mark" + std::to_string(i));
        ConnectInChild(text, mark);
        const bool predicted = Last(model::DriverManagerPairs(text), u"DRIVER") == probe;
        EXPECT_EQ(std::filesystem::exists(mark), predicted);
        loads += predicted;
    }
    // The table has both outcomes.
    EXPECT_GT(loads, 2);
}

TEST(OdbcStringModelTest, FreeTdsSendsTheLoginTheModelReads) {
    const std::u16string tails[] = {
        u";UID={sa};PWD={x}}DRIVER=P;};DATABASE={db};",
        u";UID=s}a;PWD={a;b};DATABASE={d{b};",
        u";UID= sa ;PWD={p}w};DATABASE=db;",
        u";UID={u};PWD={a}}};DATABASE={x};",
        u";UID={u};PWD=first;PWD=second;DATABASE=d;",
        u";UID={u};PWD={ab;DATABASE=x",
        u";UID={u};PWD=a=b{c};DATABASE={};",
    };
    for (const std::u16string& tail : tails) {
        test::TdsTestServer server({});
        const std::u16string text = Base(server) + tail;
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        ASSERT_EQ(Last(model::DriverManagerPairs(text), u"DRIVER"), u"FreeTDS");
        ConnectInChild(text, "/dev/null");
        const model::Pairs read = model::FreeTdsPairs(text);
        const auto logins = server.Logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].user, Last(read, u"UID"));
        EXPECT_EQ(logins[0].password, Last(read, u"PWD"));
        EXPECT_EQ(logins[0].database, Last(read, u"DATABASE"));
    }
}

} // namespace
} // namespace tolvex
