// The real window started as the program starts it, with both stores
// holding values: the fields show them, field by field from sysconfig.ini
// where it has a value, else from the registry.
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/qt/QtDialogs.h"
#include "platform/toolkit/qt/QtForm.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "support/TempFolder.h"
#include "window/Controls.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tolvex::platform::qt {

extern Application* application;

namespace {

TEST(RealWindowStartup, TheWindowOpensFilledFromBothStores) {
    test::IsolatedStores stores;
    SaveToRegistry({"reg-srv", "\xCF\xFA\xCA\xDB\xBF\xE2", "reg-sa", "reg-pw", "D:\\\xB1\xA8\xB1\xED\\\xD4\xC2\xB1\xA8.rpt"});
    SaveToIniFile({"ini-srv", "", "", "ini-pw", ""});

    const Dialogs saved = CurrentDialogs();
    QStringList boxes;
    CurrentDialogs().message = [&boxes](MessageKind, const QString&, const QString& text) { boxes << text; };

    // What main does: the form, the window's behaviour, and the loop that
    // runs the creation handler and shows the form. Read once it shows.
    const auto form = application->CreateForm(SettingsFormLayout());
    Tfrmset frmset(*form);
    auto* window = dynamic_cast<QtForm*>(form.get());
    std::map<std::string, std::string> shown; // UTF-8
    bool visible = false;
    bool saveEnabled = true;
    QTimer::singleShot(0, window, [&] {
        visible = window->isVisible();
        for (const ControlName field : {controls::tserver, controls::tdate, controls::tsa, controls::tpass, controls::treport}) {
            shown[std::string(field.View())] = qobject_cast<QLineEdit*>(window->Control(field))->text().toStdString();
        }
        saveEnabled = window->Control(controls::BitBtn2)->isEnabled();
        window->close();
    });
    EXPECT_EQ(application->Run(*form, [&frmset] { frmset.FormCreate(); }), 0);
    CurrentDialogs() = saved;

    EXPECT_TRUE(visible);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    const std::map<std::string, std::string> expected = {
        {"tserver", "ini-srv"}, {"tdate", "销售库"}, {"tsa", "reg-sa"}, {"tpass", "ini-pw"}, {"treport", "D:\\报表\\月报.rpt"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(saveEnabled) << "Save waits for a good test";
}

} // namespace
} // namespace tolvex::platform::qt
