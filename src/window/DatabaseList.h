#pragma once
// The database field's list of suggestions: the names the two stores hold
// first, then the databases the server lets this login open, as a query on
// a connection of its own answers.
#include "platform/dbconn/DatabaseCatalog.h"
#include "platform/toolkit/Suggestions.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class DatabaseList final : public platform::SuggestionFeed {
public:
    // Names taken in by one Update, so that a server that answers with
    // thousands fills the list over some ticks of the toolkit's timer.
    static constexpr std::size_t kNamesPerUpdate = 256;

    // `stored` are suggestions from the stores, each with its origin as
    // detail; a name held twice shows once with both origins. `catalog`
    // is the query under way, or null when none could be made; `status`
    // then says why. A failed query's reason goes to standard error after
    // `server`, as a failed Test's does.
    DatabaseList(std::vector<platform::Suggestion> stored, std::unique_ptr<platform::DatabaseCatalog> catalog,
                 std::string status = {}, std::string server = {});

    bool Update() override;
    const std::vector<platform::Suggestion>& Items() const override { return items_; }
    const std::vector<std::size_t>& Changed() const override { return changed_; }
    std::string Status() const override;
    bool Finished() const override;
    void OnReady(std::function<void()> wake) override;

private:
    void Add(platform::Suggestion suggestion, bool fromServer);

    std::vector<platform::Suggestion> items_;
    std::vector<std::size_t> changed_;
    std::map<std::string, std::size_t> texts_; // folded, so that each shows once: where it is
    std::size_t stored_ = 0;                   // the rows from the stores, first
    std::unique_ptr<platform::DatabaseCatalog> catalog_;
    std::optional<platform::DatabaseCatalog::Outcome> outcome_;
    std::size_t taken_ = 0; // the outcome's names listed so far
    std::string status_;    // when no query was made
    std::string server_;
};

// The line under the list when the query failed, in the window's words.
std::string WhyNoDatabases(const platform::DatabaseCatalog::Outcome& failed, std::chrono::milliseconds timeout);

// A database name as a row: chosen as it is, or shown alone with why not.
platform::Suggestion DatabaseSuggestion(const std::u16string& name);

} // namespace tolvex
