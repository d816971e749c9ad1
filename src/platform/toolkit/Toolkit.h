#pragma once
// The window toolkit as the window's behaviour sees it. Qt Widgets on Linux,
// the Win32 API on Windows; tests put a form of their own behind Form.
#include "platform/toolkit/Layout.h"
#include "platform/toolkit/Suggestions.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::platform {

// One window built from a FormSpec. Controls are named as in the FormSpec; all
// texts are ANSI bytes.
class Form {
public:
    virtual ~Form() = default;

    // Raises UnrepresentableText when the control holds text the ANSI code
    // page cannot represent, rather than handing on a '?'-mangled value.
    virtual std::string Text(ControlName control) const = 0;
    virtual void SetText(ControlName control, std::string_view text) = 0;
    virtual bool Checked(ControlName control) const = 0;
    virtual bool Enabled(ControlName control) const = 0;
    virtual void SetEnabled(ControlName control, bool enabled) = 0;

    // Handlers run through the application's general error handler.
    virtual void OnClick(ControlName control, std::function<void()> handler) = 0;

    // Ends the application when this is the main window.
    virtual void Close() = 0;

    // The modal message box with one OK button, captioned with the title.
    virtual void ShowMessage(std::string_view text) = 0;

    // The file-open dialog, shown modally, in the folder of `current` (the
    // path the field holds, ANSI) with its name selected, or in the
    // operator's home folder when it names none; the full path the operator
    // confirmed, or nothing after a cancel. Raises UnrepresentableText for a
    // path the ANSI code page cannot represent.
    virtual std::optional<std::string> BrowseForFile(std::string_view current) = 0;

    // Runs a blocking `job` on a worker thread and returns when it has ended,
    // raising what it raised. Meanwhile the window stays alive: it repaints,
    // its timers run and it shows the busy cursor, while every key and click
    // the operator gives it, and a close from its title bar, are dropped,
    // never replayed afterwards.
    virtual void RunBusy(const std::function<void()>& job) = 0;

    // Down, Alt+Down or F4 in the field `control` open its drop-down list,
    // filled from the feed `open` gives and asked for more every
    // kSuggestionPollMs until it is finished. While the list is open, Up and
    // Down move in it, Enter or a click puts the chosen text into the field,
    // Escape closes only the list, and once the operator edits the field the
    // list shows only what matches its text (MatchingSuggestions). The focus
    // stays in the field;
    // closing the list drops its feed. Nothing else opens it.
    virtual void OnSuggest(ControlName control, std::function<std::unique_ptr<SuggestionFeed>()> open) = 0;
};

// The application object: its title, its general error handler, its
// message loop.
class Application {
public:
    // Initialises the toolkit (and COM where the platform has it).
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The executable's file name, folder removed, cut at the first dot, all
    // but the first character in lower case.
    std::string Title() const;

    std::unique_ptr<Form> CreateForm(const FormSpec& spec);

    // Runs `onCreate` through the general error handler, shows the form and
    // runs the message loop until it is closed. Returns the exit code.
    int Run(Form& mainForm, const std::function<void()>& onCreate);

    // The general error handler: a message box with the error's text (full
    // stop added by ErrorBoxText), the title as caption and a stop icon.
    void HandleException(const std::exception& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvex::platform
