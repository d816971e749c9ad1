/*
 * Turns the OLE DB connection string into a SQL Server login and writes that login out again in
 * the form one ODBC driver reads. Control runs from splitting the text into pairs, through the
 * provider check and the data source, to a login. The driver has to be chosen before anything is
 * written, because its family decides the quoting, the keywords and how the server is named. The
 * two outputs for FreeTDS, a connection string and an INI section, take server and port from the
 * same helper and so reach the same place. No state is shared beyond constant tables, and input
 * that cannot be used ends in an exception rather than a partial result.
 */
#include "platform/dbconn/odbc/ConnectionTarget.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"

#include <algorithm>

namespace tolvex::platform::odbc {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// The result is a view into the caller's text, so that text must outlive it. Text of blanks alone
// gives an empty view.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, whatever the locale; any other character is compared as it stands.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Lower(std::u16string_view text) {
    std::u16string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char16_t c) { return Lower(c); });
    return lower;
}

// Only `text` is folded, so `prefix` must already be lower case or it never matches.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

// `what` must be a fixed description and never a piece of the parsed text, which holds the
// password.
[[noreturn]] void Malformed(const char* what) {
    throw Error(std::string("The connection string is malformed: ") + what);
}

// Synonyms the SQL Server OLE DB providers accept, folded to one keyword.
std::u16string Canonical(const std::u16string& keyword) {
    static const std::map<std::u16string, std::u16string> synonyms = {
        {u"server", u"data source"},          {u"address", u"data source"}, {u"addr", u"data source"},
        {u"network address", u"data source"}, {u"uid", u"user id"},         {u"pwd", u"password"},
        {u"database", u"initial catalog"},
    };
    // The lookup is exact, so the keyword must come trimmed and in lower case. One without a
    // synonym passes through unchanged.
    const auto it = synonyms.find(keyword);
    return it == synonyms.end() ? keyword : it->second;
}

// "SQLOLEDB", "SQLOLEDB.1", "SQLNCLI11", "MSOLEDBSQL19.1": a family name
// followed only by digits and dots.
bool IsSqlServerProvider(std::u16string_view provider) {
    const std::u16string lower = Lower(TrimBlanks(provider));
    for (std::u16string_view family : {u"sqloledb", u"sqlncli", u"msoledbsql"}) {
        // The size is compared first; a name shorter than the family cannot belong to it.
        if (lower.size() < family.size() || std::u16string_view(lower).substr(0, family.size()) != family) continue;
        const std::u16string_view rest = std::u16string_view(lower).substr(family.size());
        // Nothing after the family name passes too, as all_of is true for an empty range.
        // "SQLNCLI11" leaves "11" and matches, while "SQLNCLIX" leaves "x" and does not.
        if (std::all_of(rest.begin(), rest.end(), [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; })) {
            return true;
        }
    }
    return false;
}

// ODBC's braces with '}' doubled inside, as the Microsoft drivers read them.
std::u16string Braced(std::u16string_view value) {
    // The password a}b;c becomes {a}}b;c}: the doubled brace stays part of the value and the ';'
    // inside does not end it.
    std::u16string braced = u"{";
    for (char16_t c : value) {
        braced += c;
        if (c == u'}') braced += u'}';
    }
    braced += u'}';
    return braced;
}

bool IsSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// A value as both the driver manager and FreeTDS read it back unchanged,
// or nothing. Every value is followed by ';' in the string, which FreeTDS
// needs to end a braced one.
std::optional<std::u16string> ForManagerAndFreeTds(std::u16string_view value) {
    // The string is handed over NUL-terminated.
    if (value.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    // Both end a braced value at its first '}' when it holds no other.
    if (value.find(u'}') == std::u16string_view::npos) return u"{" + std::u16string(value) + u"}";
    // Both read a bare value up to the next ';', blanks included.
    const bool bare = value.find(u';') == std::u16string_view::npos && value.front() != u'{' &&
                      !IsSpaceOrTab(value.front()) && !IsSpaceOrTab(value.back());
    // An empty value never gets this far, having gone out as "{}" above, so front() and back()
    // have a character to read. With a '}' inside, a}b goes bare, but a};b fits neither form and
    // gives nothing.
    if (bare) return std::u16string(value);
    return std::nullopt;
}

// Raises the refusal with the login field it concerns. RunAttempt catches it on the worker thread,
// and Open throws it again to its caller.
std::u16string ForManagerAndFreeTds(std::u16string_view value, LoginField field) {
    if (auto written = ForManagerAndFreeTds(value)) return std::move(*written);
    throw FieldNotCarried(field);
}

std::u16string Digits(unsigned number) {
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

// Walks the text once with a single index. Each round skips blanks and stray semicolons, then
// reads a keyword up to its '=' and a value up to the next ';', so empty segments such as ";;" do
// no harm.
std::map<std::u16string, std::u16string> ParseOleDbConnectionString(std::u16string_view text) {
    std::map<std::u16string, std::u16string> pairs;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (IsBlank(text[i]) || text[i] == u';') {
            ++i;
            continue;
        }
        std::u16string keyword;
        while (true) {
            // "Server" or "Server;" ends here, while "Server=" is well formed and yields an empty
            // value.
            if (i == n || text[i] == u';') Malformed("a keyword has no value");
            if (text[i] == u'=') {
                // Looks one character ahead before taking '=' as the separator: "a==b=c" gives the
                // keyword "a=b" and the value "c".
                if (i + 1 < n && text[i + 1] == u'=') {
                    keyword += u'=';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            keyword += text[i++];
        }
        keyword = Lower(TrimBlanks(keyword));
        if (keyword.empty()) Malformed("a value has no keyword");

        while (i < n && IsBlank(text[i])) ++i;
        std::u16string value;
        // A quote counts only as the first character of a value; later in an unquoted one it is an
        // ordinary character.
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const char16_t quote = text[i++];
            while (true) {
                if (i == n) Malformed("a quoted value is not closed");
                if (text[i] == quote) {
                    // Inside single quotes, 'it''s' yields it's. The other kind of quote needs no
                    // doubling, and a ';' is plain text here.
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < n && IsBlank(text[i])) ++i;
            if (i < n && text[i] != u';') Malformed("text follows a quoted value");
        } else {
            // Only ';' ends an unquoted value, so "Password=a=b" keeps "a=b".
            const std::size_t start = i;
            while (i < n && text[i] != u';') ++i;
            value = TrimBlanks(text.substr(start, i - start));
        }

        if (keyword == u"provider") {
            // try_emplace leaves an entry that exists alone, which is how the first provider wins.
            pairs.try_emplace(keyword, std::move(value));
        } else {
            // Synonyms share one key, so the last wins across spellings too: "Server=A;Data
            // Source=B" gives B. A later empty value also replaces an earlier one.
            pairs[Canonical(keyword)] = std::move(value);
        }
    }
    return pairs;
}

// Peels the parts off from the outside, and the order matters: prefix, port, instance, then
// brackets. "tcp:DB1\SQL,1433" sets the prefix flag, takes port 1433 after the comma, then
// instance SQL, and leaves the host DB1. Were the instance taken first, it would swallow ",1433".
// Empty text means this computer, with no instance and no port.
DataSource ParseDataSource(std::u16string_view text) {
    DataSource source;
    std::u16string_view rest = TrimBlanks(text);

    if (StartsWithNoCase(rest, u"tcp:")) {
        source.tcpPrefix = true;
        rest = TrimBlanks(rest.substr(4));
    } else {
        for (std::u16string_view protocol : {u"np:", u"lpc:", u"admin:", u"via:"}) {
            if (StartsWithNoCase(rest, protocol)) {
                throw Error("The server name asks for a network protocol other than TCP/IP, which is not supported");
            }
        }
    }

    // The port follows a comma, not a colon, so the colons of an IPv6 address need no special
    // care.
    if (const std::size_t comma = rest.rfind(u','); comma != std::u16string_view::npos) {
        const std::u16string_view digits = TrimBlanks(rest.substr(comma + 1));
        unsigned long port = 0;
        const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                              [](char16_t c) { return c >= u'0' && c <= u'9'; });
        // Stops as soon as the number passes 65535, so a long run of digits cannot overflow:
        // "99999999999" ends at 99999 and is refused below.
        for (std::size_t k = 0; allDigits && k < digits.size() && port <= 65535; ++k) {
            port = port * 10 + static_cast<unsigned long>(digits[k] - u'0');
        }
        if (!allDigits || port == 0 || port > 65535) throw Error("The server name has an invalid port number");
        source.port = static_cast<std::uint16_t>(port);
        rest = TrimBlanks(rest.substr(0, comma));
    }

    if (const std::size_t backslash = rest.find(u'\\'); backslash != std::u16string_view::npos) {
        source.instance = TrimBlanks(rest.substr(backslash + 1));
        if (source.instance.empty()) throw Error("The server name has an empty instance name");
        rest = TrimBlanks(rest.substr(0, backslash));
    }

    // Brackets can be recognised only now that port and instance are gone: "[::1],1433" has become
    // "[::1]" and ends as "::1".
    if (rest.size() >= 2 && rest.front() == u'[' && rest.back() == u']') rest = rest.substr(1, rest.size() - 2);
    // Both spellings become the empty host, which each output later writes in its own way.
    // "localhost" stays a name here.
    if (rest == u"." || Lower(rest) == u"(local)") rest = {};
    source.host = rest;
    return source;
}

SqlServerLogin ParseSqlServerConnectionString(std::u16string_view text) {
    const auto pairs = ParseOleDbConnectionString(text);
    // A missing keyword reads as an empty string, so no later step can tell it from one given
    // empty.
    const auto value = [&pairs](const char16_t* keyword) {
        const auto it = pairs.find(keyword);
        return it == pairs.end() ? std::u16string() : it->second;
    };
    const auto provider = pairs.find(u"provider");
    // The provider is checked before the data source is read, so a string for another kind of
    // database fails for that reason and not over its server name.
    if (provider == pairs.end()) throw Error("The connection string names no provider");
    if (!IsSqlServerProvider(provider->second)) {
        throw Error("The connection string names a provider that is not one for SQL Server");
    }
    SqlServerLogin login;
    login.server = ParseDataSource(value(u"data source"));
    login.user = value(u"user id");
    login.password = value(u"password");
    login.database = value(u"initial catalog");
    return login;
}

std::optional<Driver> ChooseDriver(const std::vector<std::u16string>& installed) {
    static const Driver preferred[] = {
        {u"ODBC Driver 18 for SQL Server", DriverFamily::Driver18},
        {u"ODBC Driver 17 for SQL Server", DriverFamily::Driver17},
        {u"SQL Server Native Client 11.0", DriverFamily::NativeClient},
        {u"SQL Server", DriverFamily::Legacy},
        {u"FreeTDS", DriverFamily::FreeTds},
    };
    // Preference is the outer loop, so the order of `installed` has no say in which family wins.
    // The name returned is the one installed, in its own spelling, since that is what DRIVER= has
    // to name.
    for (const Driver& driver : preferred) {
        for (const std::u16string& name : installed) {
            if (Lower(name) == Lower(driver.name)) return Driver{name, driver.family};
        }
    }
    return std::nullopt;
}

namespace {

// Where FreeTDS is to connect: SERVER, and PORT unless an instance is to be
// looked up. FreeTDS knows neither "(local)" nor "tcp:"; with an instance and
// no port it asks the server's browser service for the port. This computer
// is the loopback address itself: "localhost" would need a name lookup,
// which a machine without /etc/hosts cannot answer.
struct FreeTdsTarget {
    std::u16string server;
    std::optional<std::uint16_t> port;
};

// With host DB1 and instance SQL the server is "DB1\SQL" without a port. Adding port 1433 gives
// "DB1" and 1433, the instance being dropped because the port already settles it. Host alone gives
// "DB1" and 1433. So either the instance or the port is set, never both.
FreeTdsTarget FreeTdsTargetOf(const DataSource& source) {
    const bool local = source.host.empty() || Lower(source.host) == u"localhost";
    FreeTdsTarget target{local ? u"127.0.0.1" : source.host, std::nullopt};
    if (!source.instance.empty() && !source.port) target.server += u"\\" + source.instance;
    // SQL Server's port unless given: freetds.conf's default may differ.
    if (source.port || source.instance.empty()) target.port = source.port.value_or(1433);
    return target;
}

// Pinned: the automatic fall-back through older versions can hang for
// minutes on a server that does not answer.
constexpr std::u16string_view kFreeTdsVersion = u"7.4";

// What the INI reader gives back exactly: no line end, no NUL, and no blank
// at an end (it trims the line and the value).
bool FitsOnIniLine(std::u16string_view value) {
    // The length 5 is given because the set holds a NUL, at which a view built from the bare
    // pointer would end, losing the characters after it.
    if (value.find_first_of(std::u16string_view(u"\r\n\0\v\f", 5)) != std::u16string_view::npos) return false;
    return value.empty() || (!IsBlank(value.front()) && !IsBlank(value.back()));
}

} // namespace

std::u16string BuildOdbcConnectionString(const Driver& driver, const SqlServerLogin& login) {
    const DataSource& source = login.server;
    const DriverFamily family = driver.family;
    // The fixed values go unbraced: FreeTDS keeps the closing brace of a
    // braced value that ends the string.
    if (family == DriverFamily::FreeTds) {
        // The driver's name is no login field, so a name that fits neither form raises a plain
        // Error instead of FieldNotCarried.
        const auto name = ForManagerAndFreeTds(driver.name);
        if (!name) throw Error("The name of the installed FreeTDS driver cannot be written into a connection string");
        const FreeTdsTarget target = FreeTdsTargetOf(source);
        std::u16string text = u"DRIVER=" + *name;
        text += u";SERVER=" + ForManagerAndFreeTds(target.server, LoginField::Server);
        if (target.port) text += u";PORT=" + Digits(*target.port);
        text += u";UID=" + ForManagerAndFreeTds(login.user, LoginField::User);
        text += u";PWD=" + ForManagerAndFreeTds(login.password, LoginField::Password);
        text += u";DATABASE=" + ForManagerAndFreeTds(login.database, LoginField::Database);
        text += u";TDS_Version=";
        text += kFreeTdsVersion;
        text += u";Encryption=require;APP=";
        text += kApplicationName;
        return text;
    }

    // The parts are joined first and braced as one value, for instance {tcp:DB1\SQL,1433}. Unlike
    // for FreeTDS, instance and port may stand together.
    std::u16string server = source.tcpPrefix ? u"tcp:" : u"";
    server += source.host.empty() ? u"(local)" : source.host;
    if (!source.instance.empty()) server += u"\\" + source.instance;
    if (source.port) server += u"," + Digits(*source.port);
    std::u16string text = u"DRIVER=" + Braced(driver.name) + u";SERVER=" + Braced(server);
    text += u";UID=" + Braced(login.user);
    text += u";PWD=" + Braced(login.password);
    text += u";DATABASE=" + Braced(login.database);
    text += u";APP=";
    text += kApplicationName;
    switch (family) {
    case DriverFamily::Driver18: text += u";Encrypt=Mandatory;TrustServerCertificate=yes"; break;
    case DriverFamily::Driver17:
    case DriverFamily::NativeClient: text += u";Encrypt=yes;TrustServerCertificate=yes"; break;
    case DriverFamily::Legacy:
    case DriverFamily::FreeTds:
        text += u";Encrypt=yes"; // checks the certificate: it knows no trust keyword
        break;
    }
    return text;
}

// Values go in raw here; DataSourceSection does the checking. Entries not taken from the login
// carry LoginField::Server, so that a refusal still has a field to name.
std::vector<DataSourceEntry> FreeTdsDataSource(const Driver& driver, const SqlServerLogin& login) {
    const FreeTdsTarget target = FreeTdsTargetOf(login.server);
    std::vector<DataSourceEntry> entries = {{u"Driver", driver.name, LoginField::Server},
                                            {u"Server", target.server, LoginField::Server}};
    if (target.port) entries.push_back({u"Port", Digits(*target.port), LoginField::Server});
    entries.push_back({u"TDS_Version", std::u16string(kFreeTdsVersion), LoginField::Server});
    entries.push_back({u"Encryption", u"require", LoginField::Server});
    // Without a database the entry is left out altogether, whereas the connection string carries
    // an empty DATABASE value.
    if (!login.database.empty()) entries.push_back({u"Database", login.database, LoginField::Database});
    return entries;
}

std::string DataSourceSection(std::string_view name, const std::vector<DataSourceEntry>& entries) {
    std::string text = "[";
    text += name;
    text += "]\n";
    for (const DataSourceEntry& entry : entries) {
        const std::string value = Utf16ToUtf8(entry.value);
        // The limit counts UTF-8 bytes, not characters: 600 letters of two bytes each make 1200
        // and are refused. Throwing here means no half-written section is returned.
        if (!FitsOnIniLine(entry.value) || value.size() > kMaxDataSourceValue) throw FieldNotCarried(entry.field);
        text += Utf16ToUtf8(entry.key);
        text += " = " + value + "\n";
    }
    return text;
}

std::u16string MaskSecret(std::u16string text, std::u16string_view secret) {
    // An empty secret would be found at every position, and the loop below would insert stars
    // without end.
    if (secret.empty()) return text;
    // The search resumes behind the three stars just written. Otherwise the secret "*" would be
    // found again in its own replacement; as it is, "a*b" becomes "a***b" and the loop ends.
    for (std::size_t at = text.find(secret); at != std::u16string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), u"***");
    }
    return text;
}

} // namespace tolvex::platform::odbc
