// The models of the driver manager's and FreeTDS's connection-string
// parsers (fuzz/models), which the fuzz target of the built string trusts,
// checked against the real libraries: which DRIVER the manager loads (a
// probe library leaves a mark), and which user, password and database
// FreeTDS sends (the test server records the login).
#include "Error.h"
#include "TdsTestServer.h"
#include "models/OdbcStringModels.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"
#include "platform/dbconn/odbc/OdbcApi.h"
#include "support/Child.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <odbcinst.h>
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
        u";PWD={x}DRIVER=P;}",  u";PWD={x}}DRIVER=P;}", u";PWD=x}DRIVER=P",          u";PWD={x}y;DRIVER=P",
        u";PWD={x} ;DRIVER=P",  u";PWD={a}}};DRIVER=P", u";PWD={a}};DRIVER=P",       u";driver=P",
        u"; DRIVER =P",         u";PWD;DRIVER=P",       u";PWD={a;DRIVER=P}",        u";PWD=a{b;DRIVER=P",
        u";PWD={open;DRIVER=P", u";\tDRIVER=P;UID=u",   u";DRIVER=P;DRIVER=FreeTDS",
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

// What unixODBC's own reader finds in an odbc.ini file: every section with
// every entry, in order. Each file is read under a path of its own: the
// reader caches by file, section and entry.
model::IniSections ReadWithUnixOdbc(const std::string& path) {
    const auto list = [&path](const char* section) {
        std::vector<std::string> names;
        char buffer[8192] = {};
        const int length = SQLGetPrivateProfileString(section, nullptr, "", buffer, sizeof buffer, path.c_str());
        for (int at = 0; at < length && buffer[at] != '\0'; at += static_cast<int>(std::strlen(buffer + at)) + 1) {
            names.emplace_back(buffer + at);
        }
        return names;
    };
    model::IniSections sections;
    for (const std::string& section : list(nullptr)) {
        model::IniEntries entries;
        for (const std::string& entry : list(section.c_str())) {
            char value[2048] = {};
            SQLGetPrivateProfileString(section.c_str(), entry.c_str(), "", value, sizeof value, path.c_str());
            entries.emplace_back(entry, value);
        }
        sections.emplace_back(section, std::move(entries));
    }
    return sections;
}

TEST(OdbcStringModelTest, TheIniReaderReadsWhatTheModelReads) {
    const test::TempFolder folder;
    const std::string texts[] = {
        "[a]\nk = v\n",
        "  [a] \n\t k1 =  a;b  \nk2=#x\n; comment\n# comment\nk3 = [x]\n",
        "[a]\nk = x = y\nk4 = \"q\" {b}} ;c\n\n[b]\r\nk = \xE6\x95\xB0\xE3\x80\x80\r\n",
        "[a]\nk = v\n[b]\nDriver = /tmp/x.so\n",
        " [a]\nk = v\n[b]\nk = w\n",
        "[a]\nk = v ]\n [c\nDriver=x\n",
    };
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        const std::string path = folder / ("model" + std::to_string(i) + ".ini");
        std::ofstream(path, std::ios::binary) << texts[i];
        EXPECT_EQ(ReadWithUnixOdbc(path), model::IniFile(texts[i]));
    }
}

// The data source the program writes for FreeTDS, read by unixODBC's own
// reader: whatever a server or database field holds, the file has its one
// section with exactly the intended entries; a value that would end its
// line is refused instead.
TEST(OdbcStringModelTest, AFieldCannotChangeTheDataSourcesOtherEntries) {
    using platform::odbc::DataSourceSection;
    using platform::odbc::FreeTdsDataSource;
    const test::TempFolder folder;
    const std::u16string payloads[] = {
        u"x]\u3000[evil]",
        u"a;Driver=/tmp/x.so",
        u"a=b",
        u"#db",
        u";db",
        u"[db]",
        u"{db}};",
        u"\"q'",
        u"a\\b",
        u"\u6570\u636E\u5E93\u3000",
        u"x\nDriver = /tmp/x.so",
        u"x\r\n[evil]\nDriver=/tmp/x.so",
        u" lead",
        u"trail\t",
    };
    const platform::odbc::Driver driver{u"FreeTDS", platform::odbc::DriverFamily::FreeTds};
    int written = 0;
    for (std::size_t i = 0; i < std::size(payloads); ++i) {
        for (const bool inDatabase : {true, false}) {
            SCOPED_TRACE(test::ToUtf8(payloads[i]) + (inDatabase ? " in the database" : " in the server"));
            platform::odbc::SqlServerLogin login;
            login.server.host = inDatabase ? u"srv01" : payloads[i];
            login.server.port = 1433;
            login.database = inDatabase ? payloads[i] : u"erp";
            std::string section;
            try {
                section = DataSourceSection("Tolvex-0-1", FreeTdsDataSource(driver, login));
            } catch (const platform::FieldNotCarried& refusal) {
                EXPECT_EQ(refusal.Field(), inDatabase ? platform::LoginField::Database : platform::LoginField::Server);
                EXPECT_NE(payloads[i].find_first_of(u"\r\n\t "), std::u16string::npos) << "refused";
                continue;
            }
            ++written;
            const std::string path = folder / ("source" + std::to_string(i) + (inDatabase ? "d" : "s") + ".ini");
            std::ofstream(path, std::ios::binary) << section;
            const model::IniSections expected = {{"Tolvex-0-1",
                                                  {{"Driver", "FreeTDS"},
                                                   {"Server", test::ToUtf8(login.server.host)},
                                                   {"Port", "1433"},
                                                   {"TDS_Version", "7.4"},
                                                   {"Encryption", "require"},
                                                   {"Database", test::ToUtf8(login.database)}}}};
            EXPECT_EQ(ReadWithUnixOdbc(path), expected);
        }
    }
    EXPECT_GT(written, 10); // the table has both outcomes
}

} // namespace
} // namespace tolvex
