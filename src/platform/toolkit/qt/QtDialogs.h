#pragma once
// The modal dialogs of the Qt toolkit behind one seam, so that tests answer
// them without a modal loop.
#include <QString>

#include <functional>
#include <optional>

namespace tolvex::platform::qt {

enum class MessageKind { Information, Error };

struct Dialogs {
    // A message box with one OK button; returns when it is closed.
    std::function<void(MessageKind kind, const QString& title, const QString& text)> message;
    // The file-open dialog, starting from `current`, the path the field
    // holds; the confirmed full path, or nothing on cancel.
    std::function<std::optional<QString>(const QString& current)> openFile;
};

// The dialogs in use: real Qt dialogs unless a test replaced them.
Dialogs& CurrentDialogs();

} // namespace tolvex::platform::qt
