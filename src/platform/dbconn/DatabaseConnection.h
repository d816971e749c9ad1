#pragma once
// The database connection component: opens and closes a connection to SQL
// Server from an OLE DB style connection string. Over ODBC on every platform.
#include "Error.h"

#include <chrono>
#include <memory>
#include <string>

namespace tolvex::platform {

// The values of a login, as a refusal names them.
enum class LoginField { Server, User, Password, Database };

// A value the installed driver cannot be handed as it is (only characters
// that the connection string's syntax gives a meaning can cause it); raised
// before any attempt to connect.
class FieldNotCarried : public Error {
public:
    explicit FieldNotCarried(LoginField field)
        : Error("A value of the login cannot be passed to the database driver"), field_(field) {}
    LoginField Field() const noexcept { return field_; }

private:
    LoginField field_;
};

class DatabaseConnection {
public:
    DatabaseConnection();
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Nothing happens when already closed.
    void Close();
    void SetConnectionString(std::u16string text);
    // Returns when open or failed; raises Error on any failure, whose text
    // says why (never the password, never the connection string), and
    // FieldNotCarried before any attempt. The whole attempt, name lookup
    // included, ends by the connect time-out.
    void Open();
    bool Connected() const;

    // 15 seconds unless set.
    void SetConnectTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds ConnectTimeout() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvex::platform
