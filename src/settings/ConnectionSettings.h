#pragma once
// The five values the program edits, tests and stores. Every value is a byte
// string in the system's ANSI code page; none has a length limit.
#include <functional>
#include <string>
#include <string_view>

namespace tolvex {

struct ConnectionSettings {
    std::string Server;
    std::string Database;
    std::string Login;
    std::string Password;
    std::string ReportPath;

    bool operator==(const ConnectionSettings&) const = default;
};

// Every store receives this fixed entry on each save; it is never read.
inline constexpr std::string_view kLogUserName = "loguser";
inline constexpr std::string_view kLogUserValue = "test";

// Removes leading and trailing bytes of value 32 or less. No byte of a GBK
// double-byte character is that small, so characters are never cut.
std::string Trim(std::string_view text);

using MessageSink = std::function<void(std::string_view message)>;

// True when Server, Database, Login and Password are non-empty after Trim.
// Otherwise shows the message of the first empty one, in that order, and
// returns false. Changes nothing.
bool CheckInput(const ConnectionSettings& settings, const MessageSink& showMessage);

// The same check without the database: what a login needs to reach its
// server.
bool CheckLoginInput(const ConnectionSettings& settings, const MessageSink& showMessage);

} // namespace tolvex
