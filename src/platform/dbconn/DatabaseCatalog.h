#pragma once
// The databases a login may open, asked without holding up the caller: a
// connection of its own is opened, queried once and closed on a thread of
// its own, under the same rules and deadline as DatabaseConnection::Open.
#include "platform/dbconn/DatabaseConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {

class DatabaseCatalog {
public:
    struct Outcome {
        DatabaseConnection::DatabaseNames databases; // when it succeeded
        std::optional<FailureKind> failure;          // when it failed: why
        std::optional<LoginField> notCarried;        // a value the driver cannot be handed
        std::string reason;                          // the failure's whole text
    };

    // Starts at once; never waits for the network, here or when destroyed.
    DatabaseCatalog(std::u16string connectionString, std::chrono::milliseconds timeout);
    // Abandons a query still running, as an abandoned Open is abandoned:
    // its thread ends by the driver's time-outs, touching only its own.
    ~DatabaseCatalog();
    DatabaseCatalog(const DatabaseCatalog&) = delete;
    DatabaseCatalog& operator=(const DatabaseCatalog&) = delete;

    // The outcome once there is one: the query's, or a time-out once the
    // deadline has passed without it. Never waits.
    const std::optional<Outcome>& Poll();
    std::chrono::milliseconds Timeout() const { return timeout_; }
    // Called from the query's thread once the outcome is there (at once
    // when it already is); never after this object is gone.
    void SetWake(std::function<void()> wake);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds timeout_;
    std::optional<Outcome> outcome_;
};

} // namespace tolvex::platform
