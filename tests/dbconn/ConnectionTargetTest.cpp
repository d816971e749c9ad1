// The layer's text work: reading the OLE DB string, the server name forms,
// the driver choice and the ODBC string handed to each kind of driver.
#include "Error.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/dbconn/odbc/ConnectionTarget.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex::platform::odbc {
namespace {

using Pairs = std::map<std::u16string, std::u16string>;

TEST(OleDbConnectionStringTest, ReadsPairsByTheOleDbRules) {
    const struct {
        std::u16string text;
        Pairs expected;
    } cases[] = {
        {u"Provider=SQLOLEDB.1;Password=pw;User ID=sa",
         {{u"provider", u"SQLOLEDB.1"}, {u"password", u"pw"}, {u"user id", u"sa"}}},
        // Blanks around keywords and unquoted values go; inner ones stay.
        {u"  User ID =  s a  ; ;;Password=\t", {{u"user id", u"s a"}, {u"password", u""}}},
        {u"Password=\"a;b\";User ID='x\"y'", {{u"password", u"a;b"}, {u"user id", u"x\"y"}}},
        {u"Password=\" a \"\"b\"\" \" ; User ID='it''s'", {{u"password", u" a \"b\" "}, {u"user id", u"it's"}}},
        // A quote inside an unquoted value is an ordinary character.
        {u"Password=a\"b'c", {{u"password", u"a\"b'c"}}},
        {u"Password=a==b=;Initial Catalog={db}", {{u"password", u"a==b="}, {u"initial catalog", u"{db}"}}},
        {u"Odd==Key=v", {{u"odd=key", u"v"}}},
        // The first Provider counts, the last of any other keyword.
        {u"Provider=SQLOLEDB;Provider=MSDASQL;Password=1;PASSWORD=2",
         {{u"provider", u"SQLOLEDB"}, {u"password", u"2"}}},
        {u"Server=a;Data Source=b;UID=u;PWD=p;Database=d",
         {{u"data source", u"b"}, {u"user id", u"u"}, {u"password", u"p"}, {u"initial catalog", u"d"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(ParseOleDbConnectionString(c.text), c.expected);
    }
}

TEST(OleDbConnectionStringTest, RefusesMalformedTextWithoutQuotingIt) {
    for (const std::u16string text : {u"Password=\"secret;User ID=sa", u"Password='secret'x;User ID=sa",
                                      u"Password=secret;User ID", u"=secret", u"Password=pw;secret;"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        try {
            ParseOleDbConnectionString(text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(OleDbConnectionStringTest, AcceptsOnlySqlServerProviders) {
    for (const std::u16string provider : {u"SQLOLEDB", u"SQLOLEDB.1", u"sqloledb.1", u"SQLNCLI", u"SQLNCLI11",
                                          u"SQLNCLI11.1", u"MSOLEDBSQL", u"MSOLEDBSQL19"}) {
        SCOPED_TRACE(std::string(provider.begin(), provider.end()));
        EXPECT_NO_THROW(ParseSqlServerConnectionString(u"Provider=" + provider + u";Data Source=srv"));
    }
    for (const std::u16string text :
         {u"Provider=MSDASQL;Data Source=srv", u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=srv",
          u"Provider=SQLOLEDBX;Data Source=srv", u"Provider=;Data Source=srv", u"Data Source=srv"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_THROW(ParseSqlServerConnectionString(text), Error);
    }
}

TEST(DataSourceTest, AcceptsTheFormsSqlServerClientsAccept) {
    const struct {
        std::u16string text;
        std::u16string host;
        std::u16string instance;
        std::optional<std::uint16_t> port;
        bool tcp;
    } cases[] = {
        {u"srv01", u"srv01", u"", std::nullopt, false},
        {u" srv01 , 1500 ", u"srv01", u"", 1500, false},
        {u"srv01\\SQLEXPRESS", u"srv01", u"SQLEXPRESS", std::nullopt, false},
        {u"srv01\\SQLEXPRESS,1500", u"srv01", u"SQLEXPRESS", 1500, false},
        {u"TCP:srv01,1433", u"srv01", u"", 1433, true},
        {u"tcp:srv01", u"srv01", u"", std::nullopt, true},
        {u"(local)", u"", u"", std::nullopt, false},
        {u"(LOCAL)\\inst", u"", u"inst", std::nullopt, false},
        {u".", u"", u"", std::nullopt, false},
        {u".,1500", u"", u"", 1500, false},
        {u"localhost,65535", u"localhost", u"", 65535, false},
        {u"10.0.0.7,01", u"10.0.0.7", u"", 1, false},
        {u"::1", u"::1", u"", std::nullopt, false},
        {u"fe80::1%eth0,1433", u"fe80::1%eth0", u"", 1433, false},
        {u"[::1],1433", u"::1", u"", 1433, false},
        {u"tcp:[::1]", u"::1", u"", std::nullopt, true},
        {u"\u670d\u52a1\u5668", u"\u670d\u52a1\u5668", u"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const DataSource source = ParseDataSource(c.text);
        EXPECT_EQ(source.host, c.host);
        EXPECT_EQ(source.instance, c.instance);
        EXPECT_EQ(source.port, c.port);
        EXPECT_EQ(source.tcpPrefix, c.tcp);
    }
}

TEST(DataSourceTest, RefusesBadPortsAndOtherProtocols) {
    for (const std::u16string text : {u"srv,", u"srv,0", u"srv,65536", u"srv,14a3", u"srv,-1", u"srv,99999999999",
                                      u"srv\\", u"np:srv", u"lpc:srv", u"admin:srv", u"via:srv,1433"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_THROW(ParseDataSource(text), Error);
    }
}

TEST(ChooseDriverTest, PrefersTheNewestInstalledSqlServerDriver) {
    using Names = std::vector<std::u16string>;
    EXPECT_EQ(ChooseDriver({u"PostgreSQL", u"FreeTDS", u"SQL Server", u"ODBC Driver 17 for SQL Server"})->family,
              DriverFamily::Driver17);
    EXPECT_EQ(ChooseDriver({u"FreeTDS", u"ODBC Driver 18 for SQL Server", u"SQL Server Native Client 11.0"})->family,
              DriverFamily::Driver18);
    EXPECT_EQ(ChooseDriver({u"FreeTDS", u"SQL Server Native Client 11.0"})->family, DriverFamily::NativeClient);
    EXPECT_EQ(ChooseDriver({u"freetds", u"SQL Server"})->family, DriverFamily::Legacy);
    // The installed spelling is kept: it is what the driver manager knows.
    EXPECT_EQ(ChooseDriver({u"MySQL", u"freetds"})->name, u"freetds");
    EXPECT_FALSE(ChooseDriver(Names{u"MySQL", u"SQLite3", u"ODBC Driver 18 for SQL Server Beta"}).has_value());
    EXPECT_FALSE(ChooseDriver(Names{}).has_value());
}

SqlServerLogin Login(std::u16string dataSource, std::u16string password = u"p}w;{x}") {
    return SqlServerLogin{ParseDataSource(dataSource), u"sa", std::move(password), u"db"};
}

TEST(OdbcConnectionStringTest, FreeTdsGetsHostPortAndPinnedVersion) {
    const Driver freeTds{u"FreeTDS", DriverFamily::FreeTds};
    const std::u16string tail = u";UID={sa};PWD={p;w};DATABASE={db};TDS_Version=7.4;Encryption=require;APP=Tolvex";
    const struct {
        std::u16string dataSource;
        std::u16string server;
    } cases[] = {
        {u"srv01", u"SERVER={srv01};PORT=1433"},
        {u"tcp:srv01,1500", u"SERVER={srv01};PORT=1500"},
        {u"srv01\\inst", u"SERVER={srv01\\inst}"},
        // A port given wins over the instance, as with SQL Server's clients.
        {u"srv01\\inst,1500", u"SERVER={srv01};PORT=1500"},
        // This computer without a name lookup.
        {u"(local)", u"SERVER={127.0.0.1};PORT=1433"},
        {u".\\inst", u"SERVER={127.0.0.1\\inst}"},
        {u"LocalHost,1500", u"SERVER={127.0.0.1};PORT=1500"},
        {u"[::1],1500", u"SERVER={::1};PORT=1500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataSource.begin(), c.dataSource.end()));
        EXPECT_EQ(BuildOdbcConnectionString(freeTds, Login(c.dataSource, u"p;w")),
                  u"DRIVER={FreeTDS};" + c.server + tail);
    }
}

TEST(OdbcConnectionStringTest, MicrosoftDriversGetTheServerAsTyped) {
    EXPECT_EQ(
        BuildOdbcConnectionString({u"ODBC Driver 18 for SQL Server", DriverFamily::Driver18},
                                  Login(u"tcp:srv01\\inst,1500")),
        u"DRIVER={ODBC Driver 18 for SQL Server};SERVER={tcp:srv01\\inst,1500};UID={sa};PWD={p}}w;{x}}};DATABASE={db};"
        u"APP=Tolvex;Encrypt=Mandatory;TrustServerCertificate=yes");
    EXPECT_EQ(
        BuildOdbcConnectionString({u"ODBC Driver 17 for SQL Server", DriverFamily::Driver17}, Login(u".")),
        u"DRIVER={ODBC Driver 17 for SQL Server};SERVER={(local)};UID={sa};PWD={p}}w;{x}}};DATABASE={db};APP=Tolvex;"
        u"Encrypt=yes;TrustServerCertificate=yes");
    EXPECT_EQ(
        BuildOdbcConnectionString({u"SQL Server Native Client 11.0", DriverFamily::NativeClient}, Login(u"[::1],1433")),
        u"DRIVER={SQL Server Native Client 11.0};SERVER={::1,1433};UID={sa};PWD={p}}w;{x}}};DATABASE={db};APP=Tolvex;"
        u"Encrypt=yes;TrustServerCertificate=yes");
    EXPECT_EQ(BuildOdbcConnectionString({u"SQL Server", DriverFamily::Legacy}, Login(u"srv01")),
              u"DRIVER={SQL Server};SERVER={srv01};UID={sa};PWD={p}}w;{x}}};DATABASE={db};APP=Tolvex;Encrypt=yes");
}

// The driver manager and FreeTDS both read the string: a value goes in
// braced or bare only where both read it back unchanged, and is refused,
// naming its field, where neither form does.
TEST(OdbcConnectionStringTest, FreeTdsValuesAreWrittenSoThatBothParsersAgree) {
    const struct {
        std::u16string value;
        std::optional<std::u16string> written; // none: refused
    } cases[] = {
        {u"plain", u"{plain}"},
        {u"", u"{}"},
        {u"a;DRIVER=/tmp/x.so;b", u"{a;DRIVER=/tmp/x.so;b}"},
        {u"{a;b", u"{{a;b}"},
        {u"a=b'\"c", u"{a=b'\"c}"},
        {u"p}w{", u"p}w{"},
        {u"a}b=c", u"a}b=c"},
        {u"}}", u"}}"},
        {u"x}DRIVER=/tmp/x.so;", std::nullopt},
        {u"x}};DSN=evil", std::nullopt},
        {u"{a}", std::nullopt},
        {u" a}", std::nullopt},
        {u"a} ", std::nullopt},
        {std::u16string(u"a\0b", 3), std::nullopt},
    };
    const Driver freeTds{u"FreeTDS", DriverFamily::FreeTds};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        const struct {
            LoginField field;
            std::u16string SqlServerLogin::*member;
            std::u16string keyword;
        } fields[] = {{LoginField::User, &SqlServerLogin::user, u";UID="},
                      {LoginField::Password, &SqlServerLogin::password, u";PWD="},
                      {LoginField::Database, &SqlServerLogin::database, u";DATABASE="}};
        for (const auto& field : fields) {
            SqlServerLogin login = Login(u"srv01", u"pw");
            login.*field.member = c.value;
            try {
                const std::u16string text = BuildOdbcConnectionString(freeTds, login);
                ASSERT_TRUE(c.written) << "accepted";
                EXPECT_NE(text.find(field.keyword + *c.written + u";"), std::u16string::npos);
            } catch (const FieldNotCarried& refusal) {
                EXPECT_FALSE(c.written) << "refused";
                EXPECT_EQ(refusal.Field(), field.field);
            }
        }
    }
    SqlServerLogin login = Login(u"srv01", u"pw");
    login.server.host = u"a}b;c";
    try {
        BuildOdbcConnectionString(freeTds, login);
        ADD_FAILURE() << "accepted";
    } catch (const FieldNotCarried& refusal) {
        EXPECT_EQ(refusal.Field(), LoginField::Server);
    }
    // The Microsoft drivers read doubled braces, so every value is fine.
    login.password = u"x}};DSN=evil";
    EXPECT_NE(BuildOdbcConnectionString({u"SQL Server", DriverFamily::Legacy}, login).find(u"PWD={x}}}};DSN=evil}"),
              std::u16string::npos);
}

TEST(FreeTdsDataSourceTest, ReachesTheServerAsTheConnectionStringDoes) {
    const Driver freeTds{u"FreeTDS", DriverFamily::FreeTds};
    using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
    const auto entries = [&](const SqlServerLogin& login) {
        Entries pairs;
        for (const DataSourceEntry& entry : FreeTdsDataSource(freeTds, login))
            pairs.emplace_back(entry.key, entry.value);
        return pairs;
    };
    // No user or password: they go to SQLConnect.
    EXPECT_EQ(entries(Login(u"tcp:srv01,1500")), (Entries{{u"Driver", u"FreeTDS"},
                                                          {u"Server", u"srv01"},
                                                          {u"Port", u"1500"},
                                                          {u"TDS_Version", u"7.4"},
                                                          {u"Encryption", u"require"},
                                                          {u"Database", u"db"}}));
    SqlServerLogin login = Login(u".\\inst");
    login.database.clear();
    EXPECT_EQ(entries(login), (Entries{{u"Driver", u"FreeTDS"},
                                       {u"Server", u"127.0.0.1\\inst"},
                                       {u"TDS_Version", u"7.4"},
                                       {u"Encryption", u"require"}}));
}

// A value stands as the rest of its line: only a line end, a NUL, a blank at
// an end (which the INI reader drops) or a value longer than it reads is
// refused, naming the field. (OdbcStringModelTest reads such files back
// with the real reader.)
TEST(FreeTdsDataSourceTest, AValueCannotEndItsLine) {
    const Driver freeTds{u"FreeTDS", DriverFamily::FreeTds};
    for (const std::u16string value : {u"a;b", u"[x]", u"=", u"#x", u";x", u"{a}}", u"\"q\"", u"\u6570\u3000"}) {
        SqlServerLogin login = Login(u"srv01");
        login.database = value;
        const std::string section = DataSourceSection("n", FreeTdsDataSource(freeTds, login));
        EXPECT_EQ(std::count(section.begin(), section.end(), '\n'), 7) << section;
    }
    const std::u16string refused[] = {u"a\nDriver = /tmp/x.so",
                                      u"a\r[other]",
                                      std::u16string(u"a\0b", 3),
                                      u" a",
                                      u"a\t",
                                      std::u16string(kMaxDataSourceValue + 1, u'x')};
    for (const std::u16string& value : refused) {
        SqlServerLogin login = Login(u"srv01");
        login.database = value;
        try {
            DataSourceSection("n", FreeTdsDataSource(freeTds, login));
            ADD_FAILURE() << "accepted";
        } catch (const FieldNotCarried& refusal) {
            EXPECT_EQ(refusal.Field(), LoginField::Database);
        }
        login = Login(u"srv01");
        login.server.host = value;
        EXPECT_THROW(DataSourceSection("n", FreeTdsDataSource(freeTds, login)), FieldNotCarried);
    }
}

TEST(MaskSecretTest, ReplacesEveryOccurrence) {
    EXPECT_EQ(MaskSecret(u"pw and pwpw", u"pw"), u"*** and ******");
    EXPECT_EQ(MaskSecret(u"**x**", u"*"), u"******x******");
    EXPECT_EQ(MaskSecret(u"nothing", u""), u"nothing");
}

} // namespace
} // namespace tolvex::platform::odbc
