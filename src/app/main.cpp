// The settings utility: one window to record how the software on this
// computer reaches its SQL Server database.
#include "platform/process/NonDumpable.h"
#include "platform/toolkit/Toolkit.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

int main(int argc, char** argv) {
    // The window holds the database password from start-up (it reads the
    // stores) to the end.
    tolvex::platform::MakeNonDumpable();
    tolvex::platform::Application application(argc, argv);
    const auto form = application.CreateForm(tolvex::SettingsFormLayout());
    tolvex::Tfrmset frmset(*form);
    return application.Run(*form, [&frmset] { frmset.FormCreate(); });
}
