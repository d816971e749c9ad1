#include "platform/toolkit/qt/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace tolvex::platform::qt {

namespace {

void ShowMessageBox(MessageKind kind, const QString& title, const QString& text) {
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok);
    // Centred on the screen, not on the window.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}

std::optional<QString> OpenFile(const QString& current) {
    // No filter, no title, and the file need not exist.
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // In the folder of the path the field holds, its name ready to confirm;
    // without one, or where that folder is gone, at home.
    const QFileInfo file(QDir::fromNativeSeparators(current.trimmed()));
    const bool named = !current.trimmed().isEmpty();
    dialog.setDirectory(named && file.absoluteDir().exists() ? file.absolutePath() : QDir::homePath());
    if (named && !file.fileName().isEmpty()) dialog.selectFile(file.fileName());
    // Room for the name, size, type and date columns of the detail view.
    QSize size = dialog.sizeHint().expandedTo(QSize(820, 480));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    dialog.resize(size);
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

Dialogs& CurrentDialogs() {
    static Dialogs dialogs{ShowMessageBox, OpenFile};
    return dialogs;
}

} // namespace tolvex::platform::qt
