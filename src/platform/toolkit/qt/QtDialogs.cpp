#include "platform/toolkit/qt/QtDialogs.h"

#include "platform/toolkit/qt/WindowFrame.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace tolvex::platform::qt {

namespace {

// A message box as Windows shows one: only a close button on its title bar,
// wide enough for its whole caption, centred on the screen (not on the
// window).
class MessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        AskForSingleBorder(*this, FrameButtons::CloseOnly);
        Widen();
        Centre();
    }
    // The box fixes its size to its contents again whenever its layout
    // changes; the caption's room goes back on after it.
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && isVisible() && Widen()) Centre();
        return handled;
    }

private:
    // Whether the box had to grow.
    bool Widen() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        int wanted = std::max(width(), CaptionWidth());
        if (screen) wanted = std::min(wanted, screen->availableGeometry().width());
        if (wanted == width() && minimumWidth() == wanted && maximumWidth() == wanted) return false;
        setFixedWidth(wanted);
        return true;
    }
    void Centre() {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }

    // The window manager's title font is not known here: the caption is
    // measured in a large one (12 points, bold, the application's family),
    // and the title bar is taken to be half as high again as that font's
    // pixel size. Beside the caption go its margins, the system menu's icon
    // and the close button: three title bar heights.
    int CaptionWidth() const {
        QFont font = QApplication::font();
        font.setBold(true);
        const double pixels = 12.0 * logicalDpiY() / 72.0;
        font.setPixelSize(static_cast<int>(pixels + 0.5));
        const int titleBar = static_cast<int>(pixels * 1.5 + 0.5);
        return QFontMetrics(font).horizontalAdvance(windowTitle()) + 3 * titleBar;
    }
};

void ShowMessageBox(MessageKind kind, const QString& title, const QString& text) {
    MessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                   QMessageBox::Ok);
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
