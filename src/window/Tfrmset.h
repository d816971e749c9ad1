#pragma once
// The settings window's behaviour, written against the toolkit layer so that
// every platform's window runs the same code.
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/toolkit/Toolkit.h"
#include "settings/ConnectionSettings.h"

#include <optional>

namespace tolvex {

class Tfrmset {
public:
    // Binds the buttons of `form`, which was built from SettingsFormLayout().
    explicit Tfrmset(toolkit::Form& form);

    // Loads both stores into the fields and disables Save. A store error
    // escapes to the general error handler and leaves the rest undone.
    void FormCreate();
    void Button1Click(); // Close
    void Button2Click(); // browse for the report path
    void BitBtn1Click(); // Test
    void BitBtn2Click(); // Save

    platform::DatabaseConnection& ADOConnection2() { return connection_; }

private:
    // The texts of the fields a command reads: the four connection fields,
    // and the report path too when asked. A field holding characters the
    // code page lacks is named in a message, and nothing is returned.
    std::optional<ConnectionSettings> FieldTexts(bool withReportPath);
    bool CheckInput(const ConnectionSettings& settings);

    toolkit::Form& form_;
    platform::DatabaseConnection connection_;
};

// Start-up's rule for the two stores: field by field, the INI file's value
// when it is not empty, else the registry's.
ConnectionSettings CombineLoaded(const ConnectionSettings& fromRegistry, const ConnectionSettings& fromIniFile);

} // namespace tolvex
