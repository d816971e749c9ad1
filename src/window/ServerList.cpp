#include "window/ServerList.h"

#include "settings/ConnectionSettings.h"
#include "window/Texts.h"

#include <algorithm>

namespace tolvex {

namespace {

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

constexpr std::string_view kDefaultInstance = "MSSQLSERVER";
constexpr std::uint16_t kDefaultPort = 1433;

// An instance name that reads back the same after a '\' in the server
// field, in the connection string and in the driver: letters, digits and
// the few marks instance names use.
bool NameReaches(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               c == '#' || c == '-';
    });
}

} // namespace

std::string HostToAsk(std::string_view typed) {
    const std::string trimmed = Trim(std::string(typed));
    return Trim(trimmed.substr(0, trimmed.find_first_of("\\,")));
}

platform::Suggestion SuggestionFor(const std::string& host, const platform::discovery::BrowsedInstance& instance) {
    platform::Suggestion suggestion;
    const bool isDefault = Folded(instance.instanceName) == Folded(kDefaultInstance);
    const bool named = !isDefault && NameReaches(instance.instanceName);
    if (isDefault && (!instance.tcpPort || *instance.tcpPort == kDefaultPort)) {
        suggestion.text = host;
    } else if (!named && instance.tcpPort) {
        suggestion.text = host + "," + std::to_string(*instance.tcpPort);
    } else {
        suggestion.text = host + "\\" + instance.instanceName;
    }
    suggestion.detail = instance.version;
    if (instance.clustered) suggestion.detail += "  " + std::string(text::kClustered);
    suggestion.detail += "  ";
    suggestion.detail += instance.tcpPort ? "TCP " + std::to_string(*instance.tcpPort) : std::string(text::kNoTcp);
    return suggestion;
}

ServerList::ServerList(std::vector<platform::Suggestion> stored, std::string_view typed, const ServerBrowsing& browse) {
    for (auto& suggestion : stored) AddStored(std::move(suggestion));
    stored_ = items_.size();
    browser_ = browse(HostToAsk(typed));
}

void ServerList::AddStored(platform::Suggestion suggestion) {
    if (suggestion.text.empty()) return;
    const auto [at, added] = texts_.try_emplace(Folded(suggestion.text), items_.size());
    if (added) {
        items_.push_back(std::move(suggestion));
    } else if (!suggestion.detail.empty()) {
        items_[at->second].detail += "  " + suggestion.detail;
    }
}

void ServerList::AddBrowsed(platform::Suggestion suggestion) {
    if (suggestion.text.empty()) return;
    const auto [at, added] = texts_.try_emplace(Folded(suggestion.text), items_.size());
    if (added) {
        items_.push_back(std::move(suggestion));
        return;
    }
    // A stored name that answers: its origins, then what the answer says,
    // once whichever of the browsers answered first.
    const std::size_t index = at->second;
    if (index >= stored_ || !browsed_.insert(index).second) return;
    items_[index].detail += "  " + suggestion.detail;
    changed_.push_back(index);
}

bool ServerList::Update() {
    if (!browser_) return false;
    changed_.clear();
    const std::size_t before = items_.size();
    const std::size_t answeredBefore = hosts_.size();
    for (const auto& answer : browser_->Take(kAnswersPerUpdate)) {
        hosts_.insert(Folded(answer.host));
        for (const auto& instance : answer.instances) AddBrowsed(SuggestionFor(answer.host, instance));
    }
    std::sort(changed_.begin(), changed_.end());
    return items_.size() != before || !changed_.empty() || hosts_.size() != answeredBefore || Finished();
}

bool ServerList::Finished() const { return !browser_ || browser_->Finished(); }

std::string ServerList::Status() const {
    std::string status;
    if (!Finished()) {
        status = text::kSearching;
    } else if (hosts_.empty()) {
        status = text::kNoServerFound;
    } else {
        status = std::string(text::kFoundBefore) + std::to_string(hosts_.size()) + std::string(text::kFoundAfter);
    }
    if (browser_ && browser_->Dropped()) status += text::kAnswersDropped;
    return status;
}

} // namespace tolvex
