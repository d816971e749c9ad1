#pragma once
// The settings window's behaviour, written against the toolkit layer so that
// every platform's window runs the same code.
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/toolkit/Toolkit.h"
#include "settings/AdministratorSave.h"
#include "settings/ConnectionSettings.h"
#include "window/DatabaseList.h"
#include "window/ServerList.h"

#include <functional>
#include <optional>

namespace tolvex {

// How Save has the system file written when the operator may not write it.
using AdministratorSaver = std::function<AdministratorSave(const ConnectionSettings&)>;

class Tfrmset {
public:
    // Binds the buttons of `form`, which was built from SettingsFormLayout().
    // `saveAsAdministrator` is the installed helper's save, and `browse`
    // asks the SQL Server Browsers on port 1434, unless a test puts others
    // in their place.
    explicit Tfrmset(platform::Form& form, AdministratorSaver saveAsAdministrator = {}, ServerBrowsing browse = {});

    // Loads both stores into the fields and disables Save. A store error
    // escapes to the general error handler and leaves the rest undone.
    void FormCreate();
    void Button1Click(); // Close
    void Button2Click(); // browse for the report path
    void BitBtn1Click(); // Test
    void BitBtn2Click(); // Save
    // The server field's list, when the operator opens it: the only time a
    // query goes out.
    std::unique_ptr<platform::SuggestionFeed> ServerSuggestions();
    // The database field's list: the stores' names, then, when the login is
    // filled in, the databases the server lets it open, asked then on a
    // connection of its own. Not a Test: Save's state stays as it is.
    std::unique_ptr<platform::SuggestionFeed> DatabaseSuggestions();

    platform::DatabaseConnection& ADOConnection2() { return connection_; }

private:
    // The texts of the fields a command reads: the four connection fields,
    // and the report path too when asked. A field holding characters the
    // code page lacks is named in a message, and nothing is returned.
    std::optional<ConnectionSettings> FieldTexts(bool withReportPath);
    bool CheckInput(const ConnectionSettings& settings);
    void SaveToIniFile(const ConnectionSettings& settings);

    platform::Form& form_;
    AdministratorSaver saveAsAdministrator_;
    ServerBrowsing browse_;
    platform::DatabaseConnection connection_;
};

// Start-up's rule for the two stores: field by field, the INI file's value
// when it is not empty, else the registry's.
ConnectionSettings CombineLoaded(const ConnectionSettings& fromRegistry, const ConnectionSettings& fromIniFile);

} // namespace tolvex
