// The Qt window built from the layout table, on Qt's offscreen platform: what
// only this toolkit has (the Form contract every toolkit keeps is
// tests/toolkit/FormContractCases.h, run by FormContractTest.cpp).
#include "QtWindowTest.h"

#include "Error.h"
#include "platform/toolkit/Texts.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex::platform::qt {

Application* application = nullptr; // shared with the other suites of this executable

namespace {

// The form alone, without the window's behaviour.
class Widgets : public QtWindowTest {
protected:
    void SetUp() override {
        CurrentDialogs().openFile = [](const QString&) { return std::optional<QString>(); };
        CreateForm();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    void Caught(MessageKind kind, const QString& title, const QString& text) override {
        boxes.push_back({kind, title, text});
    }

    QWidget* Control(ControlName name) const { return form->Control(name); }

    struct Box {
        MessageKind kind;
        QString title;
        QString text;
    };
    std::vector<Box> boxes;
};

TEST_F(Widgets, EveryControlSitsAtItsPlaceInThePanelAndTheClientAreaHasItsSize) {
    ASSERT_DOUBLE_EQ(form->Scale(), 1.0) << "the offscreen screen is expected at 96 pixels per inch";
    EXPECT_EQ(form->size(), QSize(353, 366));
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("数据库设定"));
    for (const ControlSpec& spec : SettingsFormLayout().controls) {
        SCOPED_TRACE(spec.name.View());
        // Children sit inside the panel's two-pixel sunken edge.
        EXPECT_EQ(Control(spec.name)->geometry(), QRect(spec.left + 2, spec.top + 2, spec.width, spec.height));
        EXPECT_TRUE(Control(spec.name)->isVisible());
    }
}

// The offscreen screen is 800x800, where the window fits at its place;
// QT_SCALE_FACTOR=2 (a run of its own) makes it 400x400 in the window's
// units, where it does not.
TEST_F(Widgets, WindowOnScreenAtItsPlaceOrMovedByTheLeast) {
    const QRect area = form->screen()->availableGeometry();
    const struct {
        QRect area;
        QPoint place;
    } expected[] = {{{0, 0, 800, 800}, {302, 244}}, {{0, 0, 400, 400}, {47, 34}}};
    const auto* found =
        std::find_if(std::begin(expected), std::end(expected), [&](const auto& e) { return e.area == area; });
    ASSERT_NE(found, std::end(expected)) << "no expectation for a screen of " << area.width() << "x" << area.height();
    EXPECT_EQ(form->pos(), found->place);
    EXPECT_EQ(form->size(), QSize(353, 366));
}

TEST_F(Widgets, MaximisingKeepsEveryControlInPlace) {
    const QRect before = Control(controls::Memo1)->geometry();
    form->resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(Control(controls::Memo1)->geometry(), before);
    EXPECT_EQ(Control(controls::Memo1)->parentWidget()->size(), QSize(900, 700));
}

TEST_F(Widgets, PasswordShowsOneHashPerCharacter) {
    auto* password = qobject_cast<QLineEdit*>(Control(controls::tpass));
    form->SetText(controls::tpass, "s3cr\xC3\xDC"); // four ASCII characters and one Chinese character
    EXPECT_EQ(password->displayText(), QString("#####"));
    EXPECT_EQ(form->Text(controls::tpass), "s3cr\xC3\xDC");
}

TEST_F(Widgets, HelpTextIsReadOnlyGreyAndHasItsFourLines) {
    auto* memo = qobject_cast<QPlainTextEdit*>(Control(controls::Memo1));
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(128, 128, 128));
    EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("1.注册表默认路径：\nHKEY_CURRENT_USER\\Software\\Tolvex\n"
                                                     "2.系统文件默认路径：\nc:\\window\\system32\\sysconfig.ini"));
}

TEST_F(Widgets, HelpTextShowsWhenItHasTheKeyboardFocus) {
    auto* memo = qobject_cast<QPlainTextEdit*>(Control(controls::Memo1));
    Control(controls::tserver)->setFocus();
    QApplication::processEvents();
    const QImage without = memo->grab().toImage();
    Control(controls::Button1)->setFocus(); // 关闭 is the stop before it
    QTest::keyClick(Control(controls::Button1), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), memo);
    EXPECT_NE(memo->grab().toImage(), without) << "a caret is drawn";
    QTest::keyClick(memo, Qt::Key_A);
    EXPECT_TRUE(memo->toPlainText().startsWith("1.")) << "still read-only";
}

TEST_F(Widgets, ScreenReadersGetEachFieldsLabelAsItsNameAndADescriptionOfThePicture) {
    const struct {
        ControlName control;
        const char* name;
    } fields[] = {{controls::tserver, "服务器名："},
                  {controls::tdate, "数据库名："},
                  {controls::tsa, "登陆账号："},
                  {controls::tpass, "登陆密码："},
                  {controls::treport, "报表路径："}};
    for (const auto& [control, name] : fields) {
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Control(control));
        ASSERT_NE(field, nullptr) << control.View();
        EXPECT_EQ(field->role(), QAccessible::EditableText) << control.View();
        EXPECT_EQ(field->text(QAccessible::Name), QString::fromUtf8(name)) << control.View();
    }
    form->SetText(controls::tpass, "secret");
    EXPECT_NE(QAccessible::queryAccessibleInterface(Control(controls::tpass))->text(QAccessible::Value), "secret");
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(Control(controls::Image1));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->text(QAccessible::Description), QString::fromUtf8("公司标志"));
}

TEST_F(Widgets, QtsOwnTextsAreChineseLikeTheWindow) {
    auto* field = qobject_cast<QLineEdit*>(Control(controls::tserver));
    const std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
    QStringList actions;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) actions << action->text();
    }
    EXPECT_EQ(actions.size(), 7) << actions.join(' ').toStdString();
    for (const QString& action : actions) {
        EXPECT_TRUE(std::any_of(action.begin(), action.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
            << action.toStdString();
    }
    // The message box's button and the file dialog.
    QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QString::fromUtf8("打开(&O)"));
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QString::fromUtf8("文件名称(&N)："));
}

TEST_F(Widgets, AnErrorInAClickIsShownWithStopIconTitleAndFullStopAndTheWindowStays) {
    form->OnClick(controls::Button2, [] { throw Error("Unable to write to /nowhere/sysconfig.ini"); });
    form->OnClick(controls::BitBtn1, [] { throw Error("Failed to set data for 'server'"); });
    QTest::mouseClick(Control(controls::Button2), Qt::LeftButton);
    QTest::mouseClick(Control(controls::BitBtn1), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes[0].title, "test_window_qt");
    EXPECT_EQ(boxes[0].text, "Unable to write to /nowhere/sysconfig.ini.");
    EXPECT_EQ(boxes[1].text, "Failed to set data for 'server'");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Widgets, TextGbkCannotRepresentIsRefusedRatherThanMangled) {
    qobject_cast<QLineEdit*>(Control(controls::tserver))
        ->setText(QString::fromUtf8("srv-\xF0\x9F\x98\x80")); // an emoji
    EXPECT_THROW(form->Text(controls::tserver), Error);
}

// The operator reads the text; why the system refused goes to the standard
// error stream, for whoever looks after the machine, and only then.
TEST_F(Widgets, AnErrorShownWritesItsCauseToStandardErrorBesideTheBox) {
    const struct {
        Error error;
        std::string written;
    } cases[] = {
        {Error("Unable to write to /etc/sysconfig.ini", "/etc/sysconfig.ini: Permission denied"),
         "tolvex: /etc/sysconfig.ini: Permission denied\n"},
        {Error("Invalid data type for 'server'"), ""},
    };
    for (const auto& c : cases) {
        boxes.clear();
        ::testing::internal::CaptureStderr();
        application->HandleException(c.error);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageKind::Error);
        EXPECT_EQ(boxes[0].text.toStdString(), ErrorBoxText(c.error.what()));
    }
}

} // namespace
} // namespace tolvex::platform::qt

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // no display needed, unless one is asked for
    ::testing::InitGoogleTest(&argc, argv);
    tolvex::platform::Application app(argc, argv);
    tolvex::platform::qt::application = &app;
    return RUN_ALL_TESTS();
}
