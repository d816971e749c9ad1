#pragma once
// A form without a display: it holds the controls' state from the layout
// table, records the messages shown and answers the file dialog from a
// script, so the window's behaviour runs without any toolkit.
#include "Error.h"
#include "platform/toolkit/Texts.h"
#include "platform/toolkit/Toolkit.h"
#include "window/Controls.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::test {

class FakeForm final : public platform::Form {
public:
    explicit FakeForm(const platform::FormSpec& spec) {
        for (const auto& control : spec.controls) {
            controls_[std::string(control.name.View())] = {std::string(control.text), control.checked, true};
        }
    }

    std::string Text(platform::ControlName name) const override {
        // As the toolkits do with text the code page cannot hold.
        if (unrepresentable.count(name.View())) {
            throw UnrepresentableText("The text holds characters that the code page lacks");
        }
        return Get(name).text;
    }
    void SetText(platform::ControlName name, std::string_view text) override { Get(name).text = text; }
    bool Checked(platform::ControlName name) const override { return Get(name).checked; }
    bool Enabled(platform::ControlName name) const override { return Get(name).enabled; }
    void SetEnabled(platform::ControlName name, bool enabled) override { Get(name).enabled = enabled; }
    void OnClick(platform::ControlName name, std::function<void()> handler) override {
        Get(name);
        handlers_[std::string(name.View())] = std::move(handler);
    }
    void Close() override { closed = true; }
    void ShowMessage(std::string_view text) override {
        messages.emplace_back(text);
        saveEnabledAtMessage.push_back(Enabled(controls::BitBtn2));
    }
    std::optional<std::string> BrowseForFile(std::string_view) override {
        ++dialogsShown;
        if (std::exchange(browseUnrepresentable, false)) {
            throw UnrepresentableText("The path holds characters that the code page lacks");
        }
        if (browseAnswers.empty()) return std::nullopt;
        auto answer = browseAnswers.front();
        browseAnswers.pop_front();
        return answer;
    }

    // The job runs at once on the test's thread: there is no window to keep
    // alive. Clicks given meanwhile (from a job of the test) are dropped, as
    // the real toolkits drop input during the wait.
    void RunBusy(const std::function<void()>& job) override {
        ++busyJobs;
        busy_ = true;
        try {
            job();
        } catch (...) {
            busy_ = false;
            throw;
        }
        busy_ = false;
    }

    void OnSuggest(platform::ControlName name,
                   std::function<std::unique_ptr<platform::SuggestionFeed>()> open) override {
        Get(name);
        suggest_[std::string(name.View())] = std::move(open);
    }
    // The list opened with the keys: its feed, or nothing when the field has no list.
    std::unique_ptr<platform::SuggestionFeed> OpenList(platform::ControlName name) {
        const auto found = suggest_.find(std::string(name.View()));
        if (found == suggest_.end()) return nullptr;
        return found->second();
    }

    // A click as the toolkit delivers it: through the general error handler,
    // which here records the text it would show.
    void Click(platform::ControlName name) {
        if (busy_) return;
        try {
            handlers_.at(std::string(name.View()))();
        } catch (const std::exception& error) {
            errors.push_back(platform::ErrorBoxText(error.what()));
        }
    }

    void Check(platform::ControlName radio) {
        for (auto& [name, control] : controls_) {
            if (name == controls::R1.View() || name == controls::R2.View()) control.checked = (name == radio.View());
        }
    }

    std::vector<std::string> messages;
    std::vector<bool> saveEnabledAtMessage; // the Save button's state as each message appeared
    std::vector<std::string> errors;
    std::deque<std::optional<std::string>> browseAnswers;
    std::set<std::string_view> unrepresentable; // fields whose text Text() refuses
    bool browseUnrepresentable = false;         // the next file chosen has such a path
    int dialogsShown = 0;
    int busyJobs = 0;
    bool Busy() const { return busy_; }
    bool closed = false;

private:
    struct Control {
        std::string text;
        bool checked;
        bool enabled;
    };
    Control& Get(platform::ControlName name) const {
        const auto found = controls_.find(std::string(name.View()));
        if (found == controls_.end()) throw Error("no control " + std::string(name.View()));
        return const_cast<Control&>(found->second);
    }

    std::map<std::string, Control> controls_;
    std::map<std::string, std::function<void()>> handlers_;
    std::map<std::string, std::function<std::unique_ptr<platform::SuggestionFeed>()>> suggest_;
    bool busy_ = false;
};

} // namespace tolvex::test
