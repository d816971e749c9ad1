#pragma once
// A field's drop-down list of suggestions: a two-column list under the
// field that never takes the focus; the field's keys drive it.
#include "platform/toolkit/Suggestions.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

class QLineEdit;

namespace tolvex::platform::qt {

class QtSuggestionList final : public QObject {
public:
    using Opener = std::function<std::unique_ptr<SuggestionFeed>()>;
    // `guard` runs the opener through the application's error handler and
    // gives back whether it ended normally.
    using Guard = std::function<bool(const std::function<void()>&)>;

    QtSuggestionList(QLineEdit* field, Opener open, Guard guard);
    ~QtSuggestionList() override;

    // The list itself, for tests: none until it first opens, then hidden
    // while closed.
    QTreeWidget* Popup() const { return popup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakePopup();
    void Open();
    void Close();
    void Poll();
    void Rebuild();
    void Append();
    void Rewrite(std::size_t index);
    void FitColumns();
    void Move(int step);
    void Choose(QTreeWidgetItem* item);

    QLineEdit* field_;
    Opener open_;
    Guard guard_;
    // The form owns it and may delete it first while the window goes.
    QPointer<QTreeWidget> popup_;
    bool made_ = false;
    QTimer poll_;
    std::unique_ptr<SuggestionFeed> feed_;
    bool filtering_ = false;            // the field was edited since the list opened
    std::size_t listed_ = 0;            // the feed's items already looked at
    QTreeWidgetItem* status_ = nullptr; // the last row, owned by the list
    int textWidth_ = 0;                 // the widest text listed
    int detailWidth_ = 0;               // the widest detail listed
    int statusWidth_ = 0;               // the status line's, across both columns
};

} // namespace tolvex::platform::qt
