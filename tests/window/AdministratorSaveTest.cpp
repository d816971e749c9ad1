// Save into a system file the operator may not write: the window hands the
// entries to the administrator's save (a fake here; the real one through
// pkexec is tested in tests/elevation) and ends as that save ends. A
// refusal needs a user without root's rights, so each case runs in a child
// process that drops to uid 65534 when the test runs as root.
#include "faults/Processes.h"
#include "Error.h"
#include "settings/AdministratorSave.h"
#include "settings/RegistryStore.h"
#include "support/OrdinaryUser.h"
#include "support/TempFolder.h"
#include "window/Controls.h"
#include "window/FakeForm.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tolvex {
namespace {

namespace fs = std::filesystem;

class AdministratorSaveTest : public ::testing::Test {
protected:
    AdministratorSaveTest() {
        fs::permissions(stores.root.path(), fs::perms(0755));
        fs::create_directories(stores.root.path() / "config");
        // Neither store's folder may be written by the child's user.
        fs::permissions(stores.root.path() / "system", fs::perms(0555));
        fs::permissions(stores.root.path() / "config", fs::perms(0555));
    }

    // Saves ` srv `, db, sa, pw and an empty report path into the store
    // `radio` chooses, with `administrator` as the administrator's save, and
    // tells what the save asked of it, what the error box showed and how the
    // Save button was left.
    std::string Save(platform::ControlName radio, const std::function<AdministratorSave()>& administrator) {
        return faults::InChild(test::DropRootToNobody, [&] {
            std::string asked;
            test::FakeForm form(SettingsFormLayout());
            Tfrmset frmset(form, [&](const ConnectionSettings& s) {
                // The window is kept alive while the password is asked.
                if (form.Busy()) asked += "while busy ";
                asked +=
                    "[" + s.Server + "|" + s.Database + "|" + s.Login + "|" + s.Password + "|" + s.ReportPath + "]";
                return administrator();
            });
            form.SetText(controls::tserver, " srv ");
            form.SetText(controls::tdate, "db");
            form.SetText(controls::tsa, "sa");
            form.SetText(controls::tpass, "pw");
            form.SetText(controls::treport, "");
            form.Check(radio);
            form.SetEnabled(controls::BitBtn2, true); // as after a good test
            form.Click(controls::BitBtn2);
            std::string errors;
            for (const auto& error : form.errors) errors += error;
            return "asked " + (asked.empty() ? "nothing" : asked) + "; errors: " + (errors.empty() ? "none" : errors) +
                   "; Save " + (form.Enabled(controls::BitBtn2) ? "enabled" : "disabled");
        });
    }

    std::string IniFile() const { return stores.IniFile().string(); }

    test::IsolatedStores stores;
};

TEST_F(AdministratorSaveTest, SystemFileTheOperatorMayNotWriteIsHandedOnAsTypedAndEndsAsTheAdministratorsSaveEnds) {
    const std::string asked = "asked while busy [ srv |db|sa|pw|]; ";
    const std::string refused = asked + "errors: Unable to write to " + IniFile() + ".; Save enabled";
    const struct {
        const char* what;
        std::function<AdministratorSave()> administrator;
        std::string expected;
    } cases[] = {
        {"saved", [] { return AdministratorSave::Saved; }, asked + "errors: none; Save disabled"},
        {"password refused or dialog cancelled", [] { return AdministratorSave::NotAuthorized; }, refused},
        {"no pkexec, no helper, or root already", [] { return AdministratorSave::NotAvailable; }, refused},
        {"the helper failed", []() -> AdministratorSave { throw Error("The value of 'server' is not GBK text"); },
         asked + "errors: The value of 'server' is not GBK text.; Save enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Save(controls::R2, c.administrator), c.expected);
    }
}

TEST_F(AdministratorSaveTest, OnlyARefusalForWantOfPermissionOnTheSystemFileAsksForAnAdministrator) {
    const auto saved = [] { return AdministratorSave::Saved; };
    // The registry is the user's own: its refusal stands.
    const std::string registry = Save(controls::R1, saved);
    EXPECT_EQ(registry.find("asked nothing; errors: Failed to "), 0u) << registry;
    EXPECT_NE(registry.find("; Save enabled"), std::string::npos) << registry;

    // No administrator makes a missing folder appear.
    fs::permissions(stores.root.path() / "system", fs::perms(0755));
    fs::remove(stores.root.path() / "system");
    EXPECT_EQ(Save(controls::R2, saved), "asked nothing; errors: Unable to write to " + IniFile() + ".; Save enabled");
}

} // namespace
} // namespace tolvex
