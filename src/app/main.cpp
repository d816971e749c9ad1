// The settings utility: one window to record how the software on this
// computer reaches its SQL Server database.
#include "platform/toolkit/Toolkit.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

int main(int argc, char** argv) {
    tolvex::platform::Application application(argc, argv);
    const auto form = application.CreateForm(tolvex::SettingsFormLayout());
    tolvex::Tfrmset frmset(*form);
    return application.Run(*form, [&frmset] { frmset.FormCreate(); });
}
