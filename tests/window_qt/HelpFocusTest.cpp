// The help text under the buttons, reached with Tab, shows that it has the
// focus: all of it selected, as on Windows; the selection goes with the
// focus, and the text itself stays as it was.
#include "QtWindowTest.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvex::platform::qt {

namespace {

class HelpFocus : public QtWindowTest {};

TEST_F(HelpFocus, TabToTheHelpTextSelectsAllOfItAndLeavingClearsIt) {
    OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    auto* help = qobject_cast<QPlainTextEdit*>(form->Control(controls::Memo1));
    ASSERT_NE(help, nullptr);
    const QString text = help->toPlainText();
    const int scrolled = help->verticalScrollBar()->value();

    QWidget* close = form->Control(controls::Button1);
    close->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // Nothing is selected before the keys bring the focus there.
    EXPECT_FALSE(help->textCursor().hasSelection());
    for (const auto& [key, modifiers, from] :
         {std::tuple{Qt::Key_Tab, Qt::NoModifier, close},
          std::tuple{Qt::Key_Backtab, Qt::ShiftModifier, form->Control(controls::tserver)}}) {
        from->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        ASSERT_EQ(QApplication::focusWidget(), help) << key;
        EXPECT_EQ(help->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), text);
        EXPECT_EQ(help->textCursor().position(), 0) << "the caret at the start: nothing scrolls";
        EXPECT_EQ(help->verticalScrollBar()->value(), scrolled);
        if (const char* shots = std::getenv("TOLVEX_SCREENSHOTS")) {
            form->grab().save(QString::fromUtf8(shots) + QStringLiteral("/help-focus.png"));
        }
        QTest::keyClick(help, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), help);
        EXPECT_FALSE(help->textCursor().hasSelection()) << "the selection goes with the focus";
    }
    EXPECT_EQ(help->toPlainText(), text);
    EXPECT_TRUE(help->isReadOnly());
}

} // namespace
} // namespace tolvex::platform::qt
