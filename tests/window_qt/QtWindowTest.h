#pragma once
// What the tests of the real Qt window share: stores of the test's own, the
// message boxes caught instead of shown, and the form built from the layout,
// with the window's behaviour bound to it where a test wants that.
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/qt/QtDialogs.h"
#include "platform/toolkit/qt/QtForm.h"
#include "support/TempFolder.h"
#include "window/Controls.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tolvex::platform::qt {

extern Application* application; // made by WidgetsTest.cpp's main

// A suggestion list's shown rows: "text | detail", the status line last.
inline QStringList Rows(const QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << (item->text(1).isEmpty() ? item->text(0) : item->text(0) + " | " + item->text(1));
    }
    return rows;
}

class QtWindowTest : public ::testing::Test {
protected:
    QtWindowTest() : saved_(CurrentDialogs()) {
        CurrentDialogs().message = [this](MessageKind kind, const QString& title, const QString& text) {
            Caught(kind, title, text);
        };
    }
    void TearDown() override { CurrentDialogs() = saved_; }

    // Where a message box goes instead of the screen: its text into
    // `messages`, unless a test keeps more of it.
    virtual void Caught(MessageKind, const QString&, const QString& text) { messages << text; }

    // The form alone, as the layout builds it; not shown yet.
    void CreateForm() {
        owned_ = application->CreateForm(SettingsFormLayout());
        form = dynamic_cast<QtForm*>(owned_.get());
    }
    // The form with the window's behaviour bound to it; `browse` in place of
    // the real query of the SQL Server Browsers where given.
    void CreateWindow(ServerBrowsing browse = {}) {
        CreateForm();
        frmset = std::make_unique<Tfrmset>(*form, AdministratorSaver{}, std::move(browse));
    }
    // Then its creation handler run and the form shown, as at start-up.
    void OpenWindow(ServerBrowsing browse = {}) {
        CreateWindow(std::move(browse));
        frmset->FormCreate();
        form->show();
    }

    QLineEdit* Edit(ControlName name) const { return qobject_cast<QLineEdit*>(form->Control(name)); }
    void Click(ControlName name) { QTest::mouseClick(form->Control(name), Qt::LeftButton); }

    test::IsolatedStores stores;
    QtForm* form = nullptr;
    std::unique_ptr<Tfrmset> frmset;
    QStringList messages;

private:
    std::unique_ptr<Form> owned_;
    Dialogs saved_;
};

} // namespace tolvex::platform::qt
