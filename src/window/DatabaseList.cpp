#include "window/DatabaseList.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"
#include "platform/errors/CauseLog.h"
#include "window/Texts.h"

#include <algorithm>
#include <utility>

namespace tolvex {

namespace {

// A name that would put a line break or a control into the field, which
// the field would carry into a Test.
bool HoldsControl(const std::u16string& name) {
    return std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

} // namespace

platform::Suggestion DatabaseSuggestion(const std::u16string& name) {
    platform::Suggestion row;
    if (HoldsControl(name)) {
        row.text = platform::Utf16ToAnsiLossy(name);
        row.detail = text::kNameHoldsControl;
        row.unchoosable = name;
        return row;
    }
    try {
        row.text = platform::Utf16ToAnsi(name);
        row.detail = text::kFromServer;
    } catch (const UnrepresentableText&) {
        row.text = platform::Utf16ToAnsiLossy(name);
        row.detail = text::kNameNotInCodePage;
        row.unchoosable = name;
    }
    return row;
}

std::string WhyNoDatabases(const platform::DatabaseCatalog::Outcome& failed, std::chrono::milliseconds timeout) {
    using platform::FailureKind;
    std::string why;
    if (failed.notCarried) {
        why = text::kWhyNotCarried;
    } else {
        switch (failed.failure.value_or(FailureKind::Other)) {
        case FailureKind::LoginRefused: why = text::kWhyLoginRefused; break;
        case FailureKind::DatabaseUnavailable: why = text::kWhyDefaultDatabase; break;
        case FailureKind::NoEncryption: why = text::kWhyNoEncryption; break;
        case FailureKind::NameUnresolved: why = text::kWhyNameUnresolved; break;
        case FailureKind::TlsFailed: why = text::kWhyTlsFailed; break;
        case FailureKind::NothingListens: why = text::kWhyNothingListens; break;
        case FailureKind::EndedBeforeLogin: why = text::kWhyEndedBeforeLogin; break;
        case FailureKind::TimedOut:
            why = std::to_string((timeout.count() + 999) / 1000) + std::string(text::kTimedOutAfter);
            break;
        case FailureKind::UnknownInstance: why = text::kWhyUnknownInstance; break;
        case FailureKind::NoDriver: why = text::kWhyNoDriver; break;
        case FailureKind::QueryFailed: why = text::kWhyQueryFailed; break;
        case FailureKind::Other: why = text::kCannotConnect; break;
        }
    }
    return std::string(text::kCannotList) + why;
}

DatabaseList::DatabaseList(std::vector<platform::Suggestion> stored, std::unique_ptr<platform::DatabaseCatalog> catalog,
                           std::string status, std::string server)
    : catalog_(std::move(catalog)),
      status_(std::move(status)),
      server_(std::move(server)) {
    for (auto& suggestion : stored) Add(std::move(suggestion), false);
    stored_ = items_.size();
}

void DatabaseList::Add(platform::Suggestion suggestion, bool fromServer) {
    if (suggestion.text.empty()) return;
    // Names that cannot be chosen are never merged: two may share the
    // same stand-in text.
    if (!suggestion.unchoosable.empty()) {
        items_.push_back(std::move(suggestion));
        return;
    }
    const auto [at, added] = texts_.try_emplace(platform::FoldedName(suggestion.text), items_.size());
    if (added) {
        items_.push_back(std::move(suggestion));
        return;
    }
    platform::Suggestion& listed = items_[at->second];
    if (suggestion.detail.empty() || listed.detail.find(suggestion.detail) != std::string::npos) return;
    listed.detail += "  " + suggestion.detail;
    // A stored name the server lists too: its row says so. Under the list's
    // own bound: each stored row changes at most once.
    if (fromServer && at->second < stored_) changed_.push_back(at->second);
}

bool DatabaseList::Update() {
    changed_.clear();
    if (!catalog_) return false;
    bool changed = false;
    if (!outcome_) {
        const auto& polled = catalog_->Poll();
        if (!polled) return false;
        outcome_ = *polled;
        changed = true;
        if (outcome_->failure) platform::WriteCause(server_ + ": " + outcome_->reason);
    }
    const auto& names = outcome_->databases.names;
    const std::size_t before = taken_;
    const std::size_t until = std::min(names.size(), taken_ + kNamesPerUpdate);
    for (; taken_ < until; ++taken_) Add(DatabaseSuggestion(names[taken_]), true);
    std::sort(changed_.begin(), changed_.end());
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    return changed || taken_ > before;
}

std::string DatabaseList::Status() const {
    if (!catalog_) return status_;
    if (!outcome_) return std::string(text::kListingDatabases);
    if (outcome_->failure) return WhyNoDatabases(*outcome_, catalog_->Timeout());
    const std::size_t count = outcome_->databases.names.size();
    std::string line =
        count == 0 ? std::string(text::kNoDatabaseFound)
                   : std::string(text::kDatabasesBefore) + std::to_string(count) + std::string(text::kDatabasesAfter);
    if (outcome_->databases.incomplete) line += text::kNamesLeftOut;
    return line;
}

void DatabaseList::OnReady(std::function<void()> wake) {
    if (catalog_) catalog_->SetWake(std::move(wake));
}

bool DatabaseList::Finished() const { return !catalog_ || (outcome_ && taken_ == outcome_->databases.names.size()); }

} // namespace tolvex
