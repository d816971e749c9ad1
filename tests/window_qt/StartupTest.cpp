// The real window started as the program starts it, with both stores
// holding values: the fields show them, field by field from sysconfig.ini
// where it has a value, else from the registry.
#include "QtWindowTest.h"

#include "settings/IniStore.h"
#include "settings/RegistryStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tolvex::platform::qt {

namespace {

using RealWindowStartup = QtWindowTest;

TEST_F(RealWindowStartup, TheWindowOpensFilledFromBothStores) {
    SaveToRegistry(
        {"reg-srv", "\xCF\xFA\xCA\xDB\xBF\xE2", "reg-sa", "reg-pw", "D:\\\xB1\xA8\xB1\xED\\\xD4\xC2\xB1\xA8.rpt"});
    SaveToIniFile({"ini-srv", "", "", "ini-pw", ""});

    // What main does: the form, the window's behaviour, and the loop that
    // runs the creation handler and shows the form. Read once it shows.
    CreateWindow();
    std::map<std::string, std::string> shown; // UTF-8
    bool visible = false;
    bool saveEnabled = true;
    QTimer::singleShot(0, form, [&] {
        visible = form->isVisible();
        for (const ControlName field :
             {controls::tserver, controls::tdate, controls::tsa, controls::tpass, controls::treport}) {
            shown[std::string(field.View())] = Edit(field)->text().toStdString();
        }
        saveEnabled = form->Control(controls::BitBtn2)->isEnabled();
        form->close();
    });
    EXPECT_EQ(application->Run(*form, [this] { frmset->FormCreate(); }), 0);

    EXPECT_TRUE(visible);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const std::map<std::string, std::string> expected = {
        {"tserver", "ini-srv"},
        {"tdate", "销售库"},
        {"tsa", "reg-sa"},
        {"tpass", "ini-pw"},
        {"treport", "D:\\报表\\月报.rpt"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(saveEnabled) << "Save waits for a good test";
}

} // namespace
} // namespace tolvex::platform::qt
