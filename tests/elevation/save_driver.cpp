// The window's Save into the system file, as the end-to-end test runs it
// for an ordinary user: the real Tfrmset on a fake form, the real store and
// the real way through pkexec, with the tests' helper (TOLVEX_TEST_ROOT) or,
// when that is empty, the installed one. The five field texts come one a
// line on standard input (the password among them, so not on the command
// line); it prints what the operator would see: the error box's text and
// the Save button. The reason line goes to standard error, as the
// toolkits' general error handler writes it.
#include "Error.h"
#include "platform/elevation/Elevation.h"
#include "platform/errors/CauseLog.h"
#include "platform/toolkit/Texts.h"
#include "settings/AdministratorSave.h"
#include "window/Controls.h"
#include "window/FakeForm.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <iostream>
#include <string>

int main() {
    using namespace tolvex;
    const std::string testRoot = TOLVEX_TEST_ROOT; // empty: the installed helper
    const platform::AdministratorHelper testHelper{testRoot + "/bin/tolvex-save-sysconfig",
                                                   testRoot + "/etc/sysconfig.ini"};
    test::FakeForm form(SettingsFormLayout());
    Tfrmset frmset(
        form, testRoot.empty() ? AdministratorSaver() : [&](const ConnectionSettings& settings) {
            return SaveToIniFileAsAdministrator(settings, testHelper);
        });
    for (const platform::ControlName field :
         {controls::tserver, controls::tdate, controls::tsa, controls::tpass, controls::treport}) {
        std::string text;
        if (!std::getline(std::cin, text)) {
            std::cerr << "expected five lines of field texts on standard input\n";
            return 2;
        }
        form.SetText(field, text);
    }
    form.Check(controls::R2);
    form.SetEnabled(controls::BitBtn2, true); // as after a good test
    std::string errors;
    try {
        frmset.BitBtn2Click();
    } catch (const std::exception& error) {
        if (const auto* known = dynamic_cast<const Error*>(&error)) platform::WriteCause(known->Cause());
        errors = platform::ErrorBoxText(error.what());
    }
    std::cout << "errors: " << (errors.empty() ? "none" : errors) << "; Save "
              << (form.Enabled(controls::BitBtn2) ? "enabled" : "disabled") << "\n";
    return 0;
}
