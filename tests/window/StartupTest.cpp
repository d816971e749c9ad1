// Start-up, close and browse through the window's behaviour, with both
// stores in a temporary folder and no display.
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "support/Child.h"
#include "support/OrdinaryUser.h"
#include "support/TempFolder.h"
#include "window/Controls.h"
#include "window/FakeForm.h"
#include "window/Layout.h"
#include "window/Texts.h"
#include "window/Tfrmset.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using test::FakeForm;

struct Window {
    FakeForm form{SettingsFormLayout()};
    Tfrmset frmset{form};

    // What the toolkit does at start-up: the creation handler under the
    // general error handler.
    void Create() {
        try {
            frmset.FormCreate();
        } catch (const std::exception& error) {
            form.errors.push_back(platform::ErrorBoxText(error.what()));
        }
    }
    ConnectionSettings Fields() const {
        return {form.Text(controls::tserver), form.Text(controls::tdate), form.Text(controls::tsa),
                form.Text(controls::tpass), form.Text(controls::treport)};
    }
};

class Startup : public ::testing::Test {
protected:
    test::IsolatedStores stores;
};

TEST_F(Startup, CleanMachineShowsEmptyFieldsRegistryChosenSaveDisabledAndLeavesKey) {
    Window window;
    window.Create();
    EXPECT_EQ(window.Fields(), ConnectionSettings{});
    EXPECT_TRUE(window.form.Checked(controls::R1));
    EXPECT_FALSE(window.form.Checked(controls::R2));
    EXPECT_FALSE(window.form.Enabled(controls::BitBtn2));
    EXPECT_TRUE(window.form.errors.empty());
    ASSERT_TRUE(std::filesystem::exists(stores.Hive()));
    EXPECT_NE(test::ReadBytes(stores.Hive()).find("[HKEY_CURRENT_USER\\Software\\Tolvex]"), std::string::npos);
}

TEST_F(Startup, FieldsTakeTheIniValueWhenPresentElseTheRegistryValue) {
    const struct {
        const char* name;
        ConnectionSettings registry;
        ConnectionSettings ini;
        ConnectionSettings shown;
    } cases[] = {
        {"registry only",
         {"reg-srv", "reg-db", "reg-sa", "reg-pw", "/reg/report"},
         {},
         {"reg-srv", "reg-db", "reg-sa", "reg-pw", "/reg/report"}},
        // The INI file keeps the blanks, but reading it trims them, as Windows does.
        {"ini only",
         {},
         {" ini-srv ", "ini-db", "ini-sa", "ini-pw", ""},
         {"ini-srv", "ini-db", "ini-sa", "ini-pw", ""}},
        {"both, ini wins where it has a value",
         {"reg-srv", "reg-db", "reg-sa", "reg-pw", "/reg/report"},
         {"ini-srv", "", "ini-sa", "", ""},
         {"ini-srv", "reg-db", "ini-sa", "reg-pw", "/reg/report"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(stores.IniFile());
        std::filesystem::remove(stores.Hive());
        if (c.registry != ConnectionSettings{}) SaveToRegistry(c.registry);
        if (c.ini != ConnectionSettings{}) SaveToIniFile(c.ini);
        Window window;
        window.Create();
        EXPECT_EQ(window.Fields(), c.shown);
        EXPECT_FALSE(window.form.Enabled(controls::BitBtn2));
    }
}

TEST_F(Startup, RegistryErrorIsShownAndLeavesFieldsEmptyAndSaveEnabled) {
    SaveToIniFile({"ini-srv", "ini-db", "ini-sa", "ini-pw", ""});
    const struct {
        const char* name;
        std::string hive;
        std::string shown;
    } cases[] = {
        {"a value of another type",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"server\"=dword:00000001\r\n\r\n",
         "Invalid data type for 'server'"},
        // 注册表文件无法读取，未作改动 (<file>, 第 3 行): no full stop after the bracket.
        {"a file that is no hive", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tolvex\r\n",
         "\xD7\xA2\xB2\xE1\xB1\xED\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC\xCE\xB4\xD7\xF7\xB8\xC4\xB6\xAF (" +
             stores.Hive().string() + ", \xB5\xDA 3 \xD0\xD0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(stores.Hive(), c.hive);
        Window window;
        window.Create();
        EXPECT_EQ(window.form.errors, std::vector<std::string>{c.shown});
        EXPECT_EQ(window.Fields(), ConnectionSettings{});
        EXPECT_TRUE(window.form.Enabled(controls::BitBtn2));
        EXPECT_EQ(test::ReadBytes(stores.Hive()), c.hive) << "never overwritten";
    }
}

// The system file is for its owner and group alone: an operator outside
// the group starts with the registry's values, as without the file, and the
// reason goes to the standard error stream.
TEST_F(Startup, ASystemFileTheOperatorMayNotReadIsLeftOutAndWhySaid) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root to act as another user";
    SaveToIniFile({"ini-srv", "ini-db", "ini-sa", "ini-pw", ""});
    ASSERT_EQ(::chmod(stores.IniFile().c_str(), 0640), 0);
    ASSERT_EQ(::chmod(stores.root.path().c_str(), 0755), 0);
    std::filesystem::create_directories(stores.root.path() / "config");
    ASSERT_EQ(::chown((stores.root.path() / "config").c_str(), test::kNobody, test::kNobody), 0);

    const test::ChildOutcome outcome = test::RunInChild([]() -> std::string {
        if (!test::BecomeNobody()) return "could not become uid 65534";
        SaveToRegistry({"reg-srv", "reg-db", "reg-sa", "reg-pw", "/reg/report"});
        testing::internal::CaptureStderr();
        Window window;
        window.Create();
        const std::string said = testing::internal::GetCapturedStderr();
        const ConnectionSettings fields = window.Fields();
        return fields.Server + "|" + fields.Database + "|" + fields.Login + "|" + fields.Password + "|" +
               fields.ReportPath + "|" + std::to_string(window.form.errors.size()) + "\n" + said;
    });
    EXPECT_EQ(outcome.text, "reg-srv|reg-db|reg-sa|reg-pw|/reg/report|0\ntolvex: " + stores.IniFile().string() +
                                ": Permission denied; read as if it were absent\n");
}

TEST_F(Startup, CloseEndsWithoutSavingEdits) {
    Window window;
    window.Create();
    window.form.SetText(controls::tserver, "edited");
    window.form.Click(controls::Button1);
    EXPECT_TRUE(window.form.closed);
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
    EXPECT_FALSE(std::filesystem::exists(stores.IniFile()));
}

TEST_F(Startup, BrowseShowsTheDialogEachTimeAndACancelKeepsTheField) {
    Window window;
    window.Create();
    window.form.SetText(controls::treport, "typed by hand");
    window.form.browseAnswers = {std::nullopt, "/srv/reports/missing.rpt", std::nullopt};

    window.form.Click(controls::Button2);
    EXPECT_EQ(window.form.Text(controls::treport), "typed by hand");
    window.form.Click(controls::Button2);
    EXPECT_EQ(window.form.Text(controls::treport), "/srv/reports/missing.rpt");
    window.form.Click(controls::Button2);
    EXPECT_EQ(window.form.Text(controls::treport), "/srv/reports/missing.rpt");
    EXPECT_EQ(window.form.dialogsShown, 3);
    EXPECT_FALSE(window.form.Enabled(controls::BitBtn2));

    // A path the code page cannot hold: a message in Chinese, the field kept.
    window.form.browseUnrepresentable = true;
    window.form.Click(controls::Button2);
    EXPECT_EQ(window.form.messages, std::vector<std::string>{std::string(text::kBrowsedPathUnrepresentable)});
    EXPECT_TRUE(window.form.errors.empty());
    EXPECT_EQ(window.form.Text(controls::treport), "/srv/reports/missing.rpt");
}

} // namespace
} // namespace tolvex
