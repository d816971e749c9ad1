// "...." with Qt's own file dialog, answered from a timer inside its modal
// loop as an operator would: a name typed into it, then Enter or Cancel.
#include "QtWindowTest.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tolvex::platform::qt {

namespace {

class Browse : public QtWindowTest {
protected:
    void SetUp() override {
        // Qt's own dialog, the one a desktop without a native one shows.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        OpenWindow();
    }
    void TearDown() override {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
        QtWindowTest::TearDown();
    }

    // Clicks "...." and answers the file dialog it opens.
    bool BrowseAnswering(const std::function<void(QFileDialog&)>& answer) {
        bool answered = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered) return;
            answered = true;
            answer(*dialog);
        });
        timer.start(50);
        QTest::mouseClick(form->Control(controls::Button2), Qt::LeftButton);
        return answered;
    }

    QLineEdit* ReportField() const { return Edit(controls::treport); }
};

TEST_F(Browse, TheConfirmedPathFillsTheFieldInGbkOrTheWindowSaysWhyNot) {
    const QString folder = QString::fromStdString(stores.root.path().string());
    const QString kept = "D:\\old.rpt";
    const struct {
        const char* name;
        QString typed;        // into the dialog's file name box; empty: Cancel
        QString shown;        // in the field afterwards
        std::string ansi;     // what the window reads from the field
        std::string messages; // UTF-8, one a line
    } cases[] = {
        {"a name in the folder shown, made a full path", QString::fromUtf8("月报.rpt"),
         folder + QString::fromUtf8("/月报.rpt"), folder.toStdString() + "/\xD4\xC2\xB1\xA8.rpt", ""},
        {"a full path", folder + "/sales.rpt", folder + "/sales.rpt", folder.toStdString() + "/sales.rpt", ""},
        {"a character GBK lacks", folder + QString::fromUtf8("/보고서.rpt"), kept, "D:\\old.rpt",
         "所选文件的路径中有系统代码页无法表示的字符，“报表路径”保持不变"},
        {"cancel", QString(), kept, "D:\\old.rpt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportField()->setText(kept);
        messages.clear();
        const bool answered = BrowseAnswering([&c, &folder](QFileDialog& dialog) {
            if (c.typed.isEmpty()) {
                dialog.reject();
                return;
            }
            dialog.setDirectory(folder);
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            if (!name) {
                ADD_FAILURE() << "no file name box";
                dialog.reject();
                return;
            }
            // Key by key, each with its text: what an input method delivers.
            for (const QChar ch : c.typed) QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(ch), {});
            // Accepted as its Open button does. (Enter in the box may meet the
            // completer's list of the folder, which comes when it comes.)
            QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog refused " << name->text().toStdString();
                dialog.reject();
            }
        });
        ASSERT_TRUE(answered) << "no file dialog opened";
        EXPECT_EQ(ReportField()->text().toStdString(), c.shown.toStdString());
        EXPECT_EQ(form->Text(controls::treport), c.ansi);
        EXPECT_EQ(messages.join('\n').toStdString(), c.messages);
    }
}

} // namespace
} // namespace tolvex::platform::qt
