#pragma once
// The connection string handed to the database connection component.
#include "settings/ConnectionSettings.h"

#include <string>

namespace tolvex {

// "Provider=SQLOLEDB.1;Password=…;Persist Security Info=True;User ID=…;
// Initial Catalog=…;Data Source=…" from the trimmed password, login,
// database and server, in the ANSI code page. A value that the OLE DB
// connection-string syntax would read differently (one holding ';' or a
// quote, starting with '=', or with blanks at either end) is quoted by that
// syntax; every other value stands exactly as typed. (Trim leaves only the
// ideographic space as a possible blank at an end.)
std::string BuildConnectionString(const ConnectionSettings& settings);

} // namespace tolvex
