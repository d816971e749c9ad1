// The contract of Form (tests/toolkit/FormContractCases.h) on the Qt window,
// on Qt's offscreen platform: keys and clicks through QTest.
#include "toolkit/FormContractCases.h"

#include "platform/toolkit/qt/QtForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tolvex::test {
namespace {

using platform::ControlName;
using platform::qt::QtForm;

class QtDriver {
public:
    QtDriver()
        : form_(std::make_unique<QtForm>(SettingsFormLayout(), "test_window_qt",
                                         [this](const std::exception& error) { errors_.push_back(error.what()); })) {
        form_->show();
        form_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick_(); });
    }

    platform::Form& Window() { return *form_; }
    std::vector<std::string> Errors() const { return errors_; }

    std::optional<ControlName> Focused() const {
        for (const auto& control : SettingsFormLayout().controls) {
            if (Control(control.name) == QApplication::focusWidget()) return control.name;
        }
        return std::nullopt;
    }
    void Focus(ControlName name) { Control(name)->setFocus(); }
    void Press(Key key) {
        const struct {
            Key key;
            Qt::Key qt;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {{Key::Tab, Qt::Key_Tab, Qt::NoModifier},
                    {Key::Enter, Qt::Key_Return, Qt::NoModifier},
                    {Key::KeypadEnter, Qt::Key_Enter, Qt::KeypadModifier},
                    {Key::Escape, Qt::Key_Escape, Qt::NoModifier},
                    {Key::Left, Qt::Key_Left, Qt::NoModifier},
                    {Key::Right, Qt::Key_Right, Qt::NoModifier},
                    {Key::Up, Qt::Key_Up, Qt::NoModifier},
                    {Key::Down, Qt::Key_Down, Qt::NoModifier}};
        const auto* found =
            std::find_if(std::begin(keys), std::end(keys), [key](const auto& k) { return k.key == key; });
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "no control has the focus";
        QTest::keyClick(QApplication::focusWidget(), found->qt, found->modifiers);
    }
    // Radio buttons on their circle, buttons in their middle.
    void Click(ControlName name) {
        const bool radio = qobject_cast<QRadioButton*>(Control(name)) != nullptr;
        QTest::mouseClick(Control(name), Qt::LeftButton, {}, radio ? QPoint(5, 8) : QPoint());
    }
    bool TabStop(ControlName name) const { return (Control(name)->focusPolicy() & Qt::TabFocus) != 0; }
    bool Visible() const { return form_->isVisible(); }
    // A button's click comes when its press animation ends.
    void Settle() { QTest::qWait(200); }
    // (QTestLib's own QTRY_ macros report to QTestLib, which gtest never hears.)
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return QTest::qWaitFor(done, static_cast<int>(limit.count()));
    }

    void Hover(ControlName name) { QTest::mouseMove(Control(name)); }
    bool BusyCursor() const {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    void StartTicking(std::function<void()> tick) {
        tick_ = std::move(tick);
        timer_.start(100);
    }
    void StopTicking() { timer_.stop(); }

    // Keys straight and posted.
    void QueueTyping(ControlName field) {
        QTest::keyClicks(Control(field), "typed");
        QCoreApplication::postEvent(Control(field), new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z"));
    }
    void QueueClick(ControlName button) { QTest::mouseClick(Control(button), Qt::LeftButton); }
    void QueueClose() {
        QCloseEvent close;
        QCoreApplication::sendEvent(form_->windowHandle(), &close);
    }

private:
    QWidget* Control(ControlName name) const { return form_->Control(name); }

    std::vector<std::string> errors_;
    std::unique_ptr<QtForm> form_;
    QTimer timer_;
    std::function<void()> tick_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, FormContract, QtDriver);

} // namespace
} // namespace tolvex::test
