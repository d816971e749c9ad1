#include "platform/toolkit/qt/QtForm.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/toolkit/BusyJob.h"
#include "platform/toolkit/Placement.h"
#include "platform/toolkit/qt/QtDialogs.h"
#include "platform/toolkit/qt/QtSuggestionList.h"
#include "platform/toolkit/qt/WindowFrame.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextCursor>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tolvex::platform::qt {

namespace {

// Read-only text reached with Tab shows all of itself selected, as a
// Windows dialog shows an edit box it tabs to, the caret at its start so
// that nothing scrolls; the selection goes when the focus does.
class SelectedWhileTabbedTo final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* memo = qobject_cast<QPlainTextEdit*>(watched);
        if (!memo) return false;
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                QTextCursor all(memo->document());
                all.movePosition(QTextCursor::End);
                all.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
                memo->setTextCursor(all);
            }
        } else if (event->type() == QEvent::FocusOut) {
            QTextCursor cursor = memo->textCursor();
            cursor.clearSelection();
            memo->setTextCursor(cursor);
        }
        return false;
    }
};

QString FromAnsi(std::string_view text) { return QString::fromStdU16String(platform::AnsiToUtf16(text)); }

// A panel filling the client area: a sunken three-dimensional edge, and a
// raised one-pixel bevel inside it.
class Panel final : public QWidget {
public:
    static constexpr int kEdge = 2;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPalette& p = palette();
        const int r = width() - 1;
        const int b = height() - 1;
        auto frame = [&](int inset, const QColor& topLeft, const QColor& bottomRight) {
            painter.setPen(topLeft);
            painter.drawLine(inset, inset, r - inset, inset);
            painter.drawLine(inset, inset, inset, b - inset);
            painter.setPen(bottomRight);
            painter.drawLine(inset, b - inset, r - inset, b - inset);
            painter.drawLine(r - inset, inset, r - inset, b - inset);
        };
        frame(0, p.color(QPalette::Dark), p.color(QPalette::Light));      // sunken edge, outer line
        frame(1, p.color(QPalette::Shadow), p.color(QPalette::Midlight)); // sunken edge, inner line
        frame(kEdge, p.color(QPalette::Light), p.color(QPalette::Dark));  // raised bevel
    }
};

// No button is the default one, yet Enter on a focused button clicks it.
class Button final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            animateClick();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// Enter and Escape in a field do nothing, and are not passed on.
class Edit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Arrow keys move the choice within the group, as in a Windows dialog: Down
// and Right to the next button, Up and Left to the previous one, round the
// end, and the button reached is checked. Qt's own arrow handling goes by
// where the buttons sit on the screen and stops at the last one.
class Radio final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key != Qt::Key_Down && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Left) {
            QRadioButton::keyPressEvent(event);
            return;
        }
        event->accept();
        // The group is the radio buttons of one parent, in the order they were made.
        const QList<QRadioButton*> group = parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
        const qsizetype count = group.size();
        const qsizetype step = (key == Qt::Key_Down || key == Qt::Key_Right) ? 1 : count - 1;
        for (qsizetype i = (group.indexOf(this) + step) % count; group[i] != this; i = (i + step) % count) {
            QRadioButton* next = group[i];
            if (!next->isEnabled() || next->isHidden()) continue;
            next->setFocus(step == 1 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (!next->isChecked()) next->click();
            return;
        }
    }
};

// Of a group of radio buttons only the checked one is reached with Tab.
void KeepCheckedRadioTabStop(const std::vector<QRadioButton*>& radios) {
    for (QRadioButton* radio : radios) radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// While the form is busy: the operator's keys, clicks, wheel, touch and
// drops go nowhere, in any window of the application, and the window
// system's close of the form is refused. Hover stays, so that no button is
// left looking pointed at. Input is dropped as it is delivered rather than
// held back (QEventLoop::ExcludeUserInputEvents would only defer it: the
// platform plugin hands held-back input on after the wait).
class InputDrop final : public QObject {
public:
    explicit InputDrop(QWidget* form) : form_(form) {
        QCoreApplication::instance()->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputDrop() override {
        QApplication::restoreOverrideCursor();
        QCoreApplication::instance()->removeEventFilter(this);
    }
    InputDrop(const InputDrop&) = delete;
    InputDrop& operator=(const InputDrop&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove: return false;
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: return true;
        case QEvent::Close: return watched == form_ || watched == form_->windowHandle();
        default: return event->isInputEvent();
        }
    }

private:
    QWidget* form_;
};

} // namespace

QtForm::QtForm(const FormSpec& spec, QString title, ErrorHandler onError)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      title_(std::move(title)),
      onError_(std::move(onError)) {
    setObjectName(QString::fromLatin1(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
    setWindowTitle(FromAnsi(spec.caption));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    const int textHeight = LayoutTextHeight(dpi);
    scale_ = textHeight / 13.0;
    auto scaled = [textHeight](int value) { return ScaleToTextHeight(value, textHeight); };

    QFont font(QString::fromLatin1(spec.fontName.data(), static_cast<qsizetype>(spec.fontName.size())));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(-spec.fontHeight * dpi / 96.0))));
    setFont(font);

    panel_ = new Panel(this);
    const QPoint origin(Panel::kEdge, Panel::kEdge); // children sit in the panel's client area

    std::vector<std::pair<int, QWidget*>> tabOrder;
    std::vector<QRadioButton*> radios;
    for (const ControlSpec& control : spec.controls) {
        QWidget* widget = nullptr;
        const QString text = FromAnsi(control.text);
        switch (control.kind) {
        case ControlKind::Label: widget = new QLabel(text, panel_); break;
        case ControlKind::Edit: {
            auto* edit = new Edit(text, panel_);
            edit->setMaxLength(std::numeric_limits<int>::max()); // the fields have no length limit
            if (control.password) edit->setEchoMode(QLineEdit::Password);
            widget = edit;
            break;
        }
        case ControlKind::Button:
        case ControlKind::BitButton: {
            auto* button = new Button(text, panel_);
            button->setAutoDefault(false);
            button->setDefault(false);
            widget = button;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new Radio(text, panel_);
            radio->setChecked(control.checked);
            radios.push_back(radio);
            widget = radio;
            break;
        }
        case ControlKind::Memo: {
            auto* memo = new QPlainTextEdit(panel_);
            memo->setPlainText(text.split(QStringLiteral("\r\n")).join(QLatin1Char('\n')));
            memo->setReadOnly(control.readOnly);
            // Read-only text shows no caret unless it can be walked with the
            // keys; with the caret the operator sees that Tab has reached it.
            if (control.readOnly) {
                memo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
                memo->installEventFilter(new SelectedWhileTabbedTo(memo));
            }
            memo->setTabChangesFocus(true);
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->setFrameShape(control.borderless ? QFrame::NoFrame : QFrame::StyledPanel);
            memo->document()->setDocumentMargin(1);
            widget = memo;
            break;
        }
        case ControlKind::Image: {
            auto* image = new QLabel(panel_);
            const QPixmap logo(QStringLiteral(":/assets/") + text + QStringLiteral(".png"));
            image->setPixmap(logo.scaled(scaled(control.width), scaled(control.height), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation));
            if (!control.description.empty()) image->setAccessibleDescription(FromAnsi(control.description));
            widget = image;
            break;
        }
        }
        if (control.hasBackground) {
            QPalette palette = widget->palette();
            const QColor color(control.background.red, control.background.green, control.background.blue);
            palette.setColor(QPalette::Base, color);
            palette.setColor(QPalette::Window, color);
            widget->setPalette(palette);
            widget->setAutoFillBackground(true);
        }
        widget->setObjectName(
            QString::fromLatin1(control.name.View().data(), static_cast<qsizetype>(control.name.View().size())));
        widget->setGeometry(scaled(control.left) + origin.x(), scaled(control.top) + origin.y(), scaled(control.width),
                            scaled(control.height));
        if (control.tabOrder >= 0) {
            tabOrder.emplace_back(control.tabOrder, widget);
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        controls_.emplace(std::string(control.name.View()), widget);
    }

    // A label linked to its field gives the field its accessible name.
    for (const ControlSpec& control : spec.controls) {
        if (!control.buddy) continue;
        if (auto* label = qobject_cast<QLabel*>(controls_.at(std::string(control.name.View())))) {
            label->setBuddy(Control(*control.buddy));
        }
    }

    std::sort(tabOrder.begin(), tabOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i) QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    KeepCheckedRadioTabStop(radios);
    for (QRadioButton* radio : radios) {
        QObject::connect(radio, &QRadioButton::toggled, this, [radios] { KeepCheckedRadioTabStop(radios); });
    }
    if (!tabOrder.empty()) tabOrder.front().second->setFocus(Qt::OtherFocusReason);

    // The client area keeps its laid-out size as its least; maximising only
    // enlarges the panel, the controls keep their places. The edges cannot
    // be dragged: the frame hints (showEvent) allow no resizing.
    const QSize client(scaled(spec.clientWidth), scaled(spec.clientHeight));
    resize(client);
    setMinimumSize(client);
    // At a high density the laid-out place may put part of the window off
    // the screen; then it moves by the least that brings it back.
    ScreenPoint place{scaled(spec.left), scaled(spec.top)};
    if (screen) {
        const QRect area = screen->availableGeometry();
        place = PlaceOnScreen({place.x, place.y, client.width(), client.height()},
                              {area.x(), area.y(), area.width(), area.height()});
    }
    move(place.x, place.y);
}

void QtForm::resizeEvent(QResizeEvent* event) {
    panel_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void QtForm::showEvent(QShowEvent* event) {
    // Before the window is mapped, so that the window manager frames it so.
    AskForSingleBorder(*this, FrameButtons::MinimiseMaximiseClose);
    QWidget::showEvent(event);
}

QWidget* QtForm::Control(ControlName name) const {
    const auto found = controls_.find(name.View());
    if (found == controls_.end()) throw Error("No control named " + std::string(name.View()));
    return found->second;
}

std::string QtForm::Text(ControlName control) const {
    QWidget* widget = Control(control);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        text = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        text = memo->toPlainText();
    }
    return platform::Utf16ToAnsi(text.toStdU16String());
}

void QtForm::SetText(ControlName control, std::string_view text) {
    QWidget* widget = Control(control);
    const QString value = FromAnsi(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        memo->setPlainText(value);
    }
}

bool QtForm::Checked(ControlName control) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(control));
    return button && button->isChecked();
}

bool QtForm::Enabled(ControlName control) const { return Control(control)->isEnabled(); }

void QtForm::SetEnabled(ControlName control, bool enabled) { Control(control)->setEnabled(enabled); }

void QtForm::OnClick(ControlName control, std::function<void()> handler) {
    auto* button = qobject_cast<QAbstractButton*>(Control(control));
    if (!button) throw Error("Control " + std::string(control.View()) + " cannot be clicked");
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [this, handler = std::move(handler)] { RunGuarded(handler); });
}

void QtForm::OnSuggest(ControlName control, std::function<std::unique_ptr<SuggestionFeed>()> open) {
    auto* edit = qobject_cast<QLineEdit*>(Control(control));
    if (!edit) throw Error("Control " + std::string(control.View()) + " has no list");
    new QtSuggestionList(edit, std::move(open), [this](const std::function<void()>& handler) {
        bool ended = false;
        RunGuarded([&] {
            handler();
            ended = true;
        });
        return ended;
    });
}

void QtForm::RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        onError_(error);
    }
}

void QtForm::Close() { close(); }

void QtForm::ShowMessage(std::string_view text) {
    CurrentDialogs().message(MessageKind::Information, title_, FromAnsi(text));
}

std::optional<std::string> QtForm::BrowseForFile(std::string_view current) {
    const std::optional<QString> path = CurrentDialogs().openFile(FromAnsi(current));
    if (!path) return std::nullopt;
    return platform::Utf16ToAnsi(QFileInfo(*path).absoluteFilePath().toStdU16String());
}

void QtForm::RunBusy(const std::function<void()>& job) {
    const InputDrop drop(this);
    QEventLoop loop;
    BusyJob worker(job, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
    // Input that reached the application just before the end is dropped too.
    QCoreApplication::processEvents();
    worker.Finish();
}

} // namespace tolvex::platform::qt
