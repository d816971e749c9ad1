#pragma once
// The server field's list of suggestions: the names the two stores hold
// first, then the instances the SQL Server Browsers announce as they answer,
// each in a form the connection takes.
#include "platform/discovery/ServerBrowser.h"
#include "platform/toolkit/Suggestions.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Starts asking the browsers: a unicast to HOST, or a broadcast when it is
// empty. Tests ask responders elsewhere than port 1434.
using ServerBrowsing = std::function<std::unique_ptr<platform::discovery::ServerBrowser>(const std::string& host)>;

// The host in what the operator typed: before a '\' or ',', blanks trimmed.
std::string HostToAsk(std::string_view typed);

// One instance as the operator would type it: HOST for the default
// instance on 1433, HOST,PORT where its name does not reach it (the default
// instance elsewhere, a name a connection string cannot hold), else
// HOST\INSTANCE. Beside it the version, "clustered" and the TCP port.
platform::Suggestion SuggestionFor(const std::string& host, const platform::discovery::BrowsedInstance& instance);

class ServerList final : public platform::SuggestionFeed {
public:
    // Answers taken in by one Update, so that one tick of the toolkit's
    // timer adds at most this many times the instances one answer may hold.
    static constexpr std::size_t kAnswersPerUpdate = 8;

    // `stored` are suggestions already made from the stores, each with its
    // origin as detail; a name held twice shows once with both origins. The
    // browsers are asked at once; an answer for a stored name adds what it
    // says to that name's row.
    ServerList(std::vector<platform::Suggestion> stored, std::string_view typed, const ServerBrowsing& browse);

    bool Update() override;
    const std::vector<platform::Suggestion>& Items() const override { return items_; }
    const std::vector<std::size_t>& Changed() const override { return changed_; }
    std::string Status() const override;
    bool Finished() const override;

private:
    void AddStored(platform::Suggestion suggestion);
    void AddBrowsed(platform::Suggestion suggestion);

    std::vector<platform::Suggestion> items_;
    std::vector<std::size_t> changed_;
    std::map<std::string, std::size_t> texts_; // folded, so that each shows once: where it is
    std::set<std::size_t> browsed_;            // the stored rows an answer already told about
    std::size_t stored_ = 0;                   // the rows from the stores, first
    std::set<std::string> hosts_;              // the servers that answered, folded
    std::unique_ptr<platform::discovery::ServerBrowser> browser_;
};

} // namespace tolvex
