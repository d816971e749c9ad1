#include "platform/dbconn/DatabaseCatalog.h"

#include "platform/dbconn/odbc/DriverPlatform.h"
#include "platform/dbconn/odbc/FailureCause.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tolvex::platform {

struct DatabaseCatalog::Shared {
    std::mutex mutex;
    std::optional<Outcome> outcome;
    bool arrived = false;
    // Called under the mutex, so that the owner's destructor, which clears
    // it under the mutex, never races a call.
    std::function<void()> wake;
};

namespace {

DatabaseCatalog::Outcome Query(const std::u16string& connectionString, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    DatabaseCatalog::Outcome outcome;
    try {
        DatabaseConnection connection;
        connection.SetConnectionString(connectionString);
        connection.SetConnectTimeout(timeout);
        connection.Open();
        // What is left of the deadline; the caller's own clock ends the wait
        // exactly, this only ends the query some time after.
        const auto left =
            timeout - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        outcome.databases = connection.QueryDatabaseNames(std::max(left, std::chrono::milliseconds(1)));
        connection.Close();
    } catch (const FieldNotCarried& e) {
        outcome.failure = FailureKind::Other;
        outcome.notCarried = e.Field();
        outcome.reason = e.what();
    } catch (const ConnectionFailed& e) {
        outcome.failure = e.Kind();
        outcome.reason = e.what();
    } catch (const std::exception& e) {
        outcome.failure = FailureKind::Other;
        outcome.reason = e.what();
    }
    return outcome;
}

} // namespace

DatabaseCatalog::DatabaseCatalog(std::u16string connectionString, std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()),
      deadline_(std::chrono::steady_clock::now() + timeout),
      timeout_(timeout) {
    // Once on the caller's thread, so that the query's thread finds nothing
    // left to change in the environment.
    odbc::ScrubDriverEnvironment();
    odbc::UseOwnDataSources();
    try {
        std::thread([shared = shared_, text = std::move(connectionString), timeout]() mutable {
            Outcome outcome = Query(text, timeout);
            std::fill(text.begin(), text.end(), u'\0'); // it holds the password
            const std::lock_guard lock(shared->mutex);
            shared->outcome = std::move(outcome);
            shared->arrived = true;
            if (shared->wake) shared->wake();
        }).detach();
    } catch (const std::system_error& e) {
        outcome_ = Outcome{{},
                           FailureKind::Other,
                           std::nullopt,
                           std::string("Cannot list the databases: no thread for the query: ") + e.what()};
    }
}

DatabaseCatalog::~DatabaseCatalog() {
    const std::lock_guard lock(shared_->mutex);
    shared_->wake = nullptr;
}

void DatabaseCatalog::SetWake(std::function<void()> wake) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->arrived && wake) wake();
    shared_->wake = std::move(wake);
}

const std::optional<DatabaseCatalog::Outcome>& DatabaseCatalog::Poll() {
    if (outcome_) return outcome_;
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->outcome) outcome_ = std::move(shared_->outcome);
    }
    if (!outcome_ && std::chrono::steady_clock::now() >= deadline_) {
        outcome_ = Outcome{{},
                           FailureKind::TimedOut,
                           std::nullopt,
                           "no answer within " + odbc::DescribeDuration(timeout_) +
                               " (the connect time-out) to the connection and query of the databases"};
    }
    return outcome_;
}

} // namespace tolvex::platform
