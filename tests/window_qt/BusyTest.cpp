// A Test against a server that never answers, through the real Qt window:
// the window goes on running its event loop, and what the operator does
// meanwhile is dropped, never replayed once the attempt has ended.
#include "QtWindowTest.h"

#include "settings/RegistryStore.h"
#include "TdsTestServer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex::platform::qt {

namespace {

using test::TdsMode;
using test::TdsTestServer;

class Busy : public QtWindowTest {
protected:
    void SetUp() override {
        OpenWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }

    void TypeServer(const TdsTestServer& server) {
        Edit(controls::tserver)->setText(QString::fromStdString("127.0.0.1," + std::to_string(server.Port())));
        Edit(controls::tdate)->setText("master");
        Edit(controls::tsa)->setText("sa");
        Edit(controls::tpass)->setText("secret");
    }
};

TEST_F(Busy, SilentServerAttemptKeepsTheLoopRunningAndDropsKeysClicksAndClose) {
    // A good test first, so that a Save clicked during the next one could run.
    TdsTestServer good({});
    TypeServer(good);
    Click(controls::BitBtn1);
    ASSERT_EQ(messages, QStringList{QString::fromUtf8("数据库测试正常")});
    ASSERT_TRUE(form->Control(controls::BitBtn2)->isEnabled());
    messages.clear();

    TdsTestServer silent({.mode = TdsMode::Silent});
    TypeServer(silent);
    // The driver's own login time-out (rounded up, and a second more)
    // comes later, so the window's deadline is what ends the attempt.
    frmset->ADOConnection2().SetConnectTimeout(std::chrono::milliseconds(2500));

    int ticks = 0;
    bool waitCursor = false;
    QStringList messagesDuring;
    QTimer timer;
    timer.setInterval(100); // some twenty-five ticks in the 2.5 s attempt
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks != 3) return;
        messagesDuring = messages;
        waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        // Keys into a field, straight and posted; clicks on Save and Close;
        // Enter on the focused Test button; the title bar's close.
        QTest::keyClicks(Edit(controls::tdate), "typed");
        QCoreApplication::postEvent(Edit(controls::tdate),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z"));
        Click(controls::BitBtn2);
        Click(controls::Button1);
        QTest::keyClick(form->Control(controls::BitBtn1), Qt::Key_Return);
        QCloseEvent close;
        QCoreApplication::sendEvent(form->windowHandle(), &close);
    });
    timer.start();
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    Click(controls::BitBtn1);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string reason = testing::internal::GetCapturedStderr();
    timer.stop();
    QTest::qWait(300); // anything held back rather than dropped would arrive now

    EXPECT_GE(ticks, 10) << "the timer ran during the attempt";
    EXPECT_TRUE(messagesDuring.isEmpty());
    EXPECT_TRUE(waitCursor) << "busy cursor during the attempt";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "ordinary cursor again afterwards";
    // The deadline ended it, on time: not earlier, not much later.
    EXPECT_NE(reason.find("no answer within 2500 ms"), std::string::npos) << reason;
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("无法连接数据库")}) << "one message, no second attempt";
    EXPECT_EQ(Edit(controls::tdate)->text(), "master");
    EXPECT_TRUE(form->isVisible()) << "neither 关闭 nor the title bar closed the window";
    EXPECT_TRUE(form->Control(controls::BitBtn2)->isEnabled())
        << "Save did not run, and the failed test left it enabled";
    EXPECT_EQ(LoadFromRegistry().Server, "") << "Save wrote nothing";

    // Afterwards the window takes input again.
    QTest::keyClicks(Edit(controls::tdate), "2");
    EXPECT_EQ(Edit(controls::tdate)->text(), "master2");
}

} // namespace
} // namespace tolvex::platform::qt
