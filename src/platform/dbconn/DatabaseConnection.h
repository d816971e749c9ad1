#pragma once
// The database connection component: opens and closes a connection to SQL
// Server from an OLE DB style connection string. Over ODBC on every platform.
#include <chrono>
#include <memory>
#include <string>

namespace tolvex::platform {

class DatabaseConnection {
public:
    DatabaseConnection();
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Nothing happens when already closed.
    void Close();
    void SetConnectionString(std::u16string text);
    // Returns when open or failed; raises Error on any failure. The whole
    // attempt, name lookup included, ends by the connect time-out.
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
