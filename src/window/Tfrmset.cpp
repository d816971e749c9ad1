#include "window/Tfrmset.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/codepage/TextRules.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/errors/CauseLog.h"
#include "settings/ConnectionString.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "window/Controls.h"
#include "window/Texts.h"

#include <optional>
#include <utility>

namespace tolvex {

namespace {

struct Field {
    platform::ControlName control;
    platform::ControlName label; // the label that names it
    std::string ConnectionSettings::*value;
    std::optional<platform::LoginField> login; // what the connection calls it
};

// The four connection fields first: Test reads only those.
constexpr Field kFields[] = {
    {controls::tserver, controls::Label5, &ConnectionSettings::Server, platform::LoginField::Server},
    {controls::tdate, controls::Label6, &ConnectionSettings::Database, platform::LoginField::Database},
    {controls::tsa, controls::Label7, &ConnectionSettings::Login, platform::LoginField::User},
    {controls::tpass, controls::Label8, &ConnectionSettings::Password, platform::LoginField::Password},
    {controls::treport, controls::Label1, &ConnectionSettings::ReportPath, std::nullopt},
};
constexpr std::size_t kConnectionFields = 4;

constexpr platform::ControlName kSaveButton = controls::BitBtn2;

// A field as messages name it: its label without the colon.
std::string FieldName(const platform::Form& form, const Field& field) {
    std::string name = form.Text(field.label);
    if (name.ends_with(text::kLabelColon)) name.resize(name.size() - text::kLabelColon.size());
    return name;
}

// The settings layer's SaveToIniFile and CheckInput, under names that the
// window's members of those names do not have: inside a member, the bare
// name would be the member itself, and a dropped qualifier a recursion.
// Here, outside the class, it can only be the settings layer's.
void WriteIniFile(const ConnectionSettings& settings) { SaveToIniFile(settings); }

bool RequiredFieldsFilled(const ConnectionSettings& settings, const MessageSink& showMessage) {
    return CheckInput(settings, showMessage);
}

// What a field's list shows first: the value each store holds for it, with
// the store's name. A store that cannot be read only leaves its value out:
// the list is a help, not a command.
std::vector<platform::Suggestion> StoredSuggestions(std::string ConnectionSettings::*value) {
    std::vector<platform::Suggestion> stored;
    const std::pair<ConnectionSettings (*)(), std::string_view> stores[] = {{&LoadFromRegistry, text::kFromRegistry},
                                                                            {&LoadFromIniFile, text::kFromIniFile}};
    for (const auto& [load, origin] : stores) {
        try {
            stored.push_back({Trim(load().*value), std::string(origin)});
        } catch (const std::exception&) {}
    }
    return stored;
}

} // namespace

ConnectionSettings CombineLoaded(const ConnectionSettings& fromRegistry, const ConnectionSettings& fromIniFile) {
    ConnectionSettings combined;
    for (const auto& field : kFields) {
        const std::string& ini = fromIniFile.*field.value;
        combined.*field.value = ini.empty() ? fromRegistry.*field.value : ini;
    }
    return combined;
}

Tfrmset::Tfrmset(platform::Form& form, AdministratorSaver saveAsAdministrator, ServerBrowsing browse)
    : form_(form),
      saveAsAdministrator_(std::move(saveAsAdministrator)),
      browse_(std::move(browse)) {
    if (!saveAsAdministrator_) {
        saveAsAdministrator_ = [](const ConnectionSettings& settings) {
            return SaveToIniFileAsAdministrator(settings);
        };
    }
    if (!browse_) {
        browse_ = [](const std::string& host) {
            return std::make_unique<platform::discovery::ServerBrowser>(
                platform::discovery::BrowseRequest{.host = host});
        };
    }
    form_.OnSuggest(controls::tserver, [this] { return ServerSuggestions(); });
    form_.OnSuggest(controls::tdate, [this] { return DatabaseSuggestions(); });
    form_.OnClick(controls::Button1, [this] { Button1Click(); });
    form_.OnClick(controls::Button2, [this] { Button2Click(); });
    form_.OnClick(controls::BitBtn1, [this] { BitBtn1Click(); });
    form_.OnClick(controls::BitBtn2, [this] { BitBtn2Click(); });
}

void Tfrmset::FormCreate() {
    const ConnectionSettings fromRegistry = LoadFromRegistry();
    const ConnectionSettings fromIniFile = LoadFromIniFile();
    const ConnectionSettings settings = CombineLoaded(fromRegistry, fromIniFile);
    for (const auto& field : kFields) form_.SetText(field.control, settings.*field.value);
    form_.SetEnabled(kSaveButton, false);
}

void Tfrmset::Button1Click() { form_.Close(); }

void Tfrmset::Button2Click() {
    std::optional<std::string> path;
    std::string current;
    try {
        current = form_.Text(controls::treport);
    } catch (const UnrepresentableText&) {
        // Not a folder anyone can open: the dialog starts at home.
    }
    try {
        path = form_.BrowseForFile(current);
    } catch (const UnrepresentableText&) {
        form_.ShowMessage(text::kBrowsedPathUnrepresentable);
        return;
    }
    // A cancel keeps what the operator typed rather than emptying the field.
    if (path) form_.SetText(controls::treport, *path);
}

void Tfrmset::BitBtn1Click() {
    const std::optional<ConnectionSettings> read = FieldTexts(false);
    if (!read || !CheckInput(*read)) return;
    const ConnectionSettings& settings = *read;
    try {
        connection_.Close();
        connection_.SetConnectionString(platform::AnsiToUtf16(BuildConnectionString(settings)));
        // The attempt may take its whole time-out; the window stays alive
        // meanwhile and takes no input.
        form_.RunBusy([this] { connection_.Open(); });
    } catch (const platform::FieldNotCarried& refusal) {
        // No attempt was made: the operator must change the value, not the
        // server, so the message names the field.
        for (const auto& field : kFields) {
            if (field.login != refusal.Field()) continue;
            form_.ShowMessage(std::string(text::kOpenQuote) + FieldName(form_, field) + std::string(text::kNotCarried));
        }
        return;
    } catch (const std::exception& failure) {
        // Whatever went wrong, the operator gets one message, never the
        // driver's own text (it may quote the connection string); the reason
        // goes to whoever looks after the machine.
        platform::WriteCause(settings.Server + ": " + failure.what());
        form_.ShowMessage(text::kCannotConnect);
    } catch (...) {
        form_.ShowMessage(text::kCannotConnect);
    }
    if (connection_.Connected()) {
        connection_.Close();
        form_.SetEnabled(kSaveButton, true);
        form_.ShowMessage(text::kTestPassed);
    }
}

void Tfrmset::BitBtn2Click() {
    const std::optional<ConnectionSettings> read = FieldTexts(true);
    if (!read || !CheckInput(*read)) return;
    const ConnectionSettings& settings = *read;
    if (form_.Checked(controls::R2)) {
        // A line break or NUL would split the entry; the registry keeps a
        // line break, the INI file cannot. The store's own check is the
        // same rule: here the operator gets it in the window's words.
        for (const auto& field : kFields) {
            if (!platform::HoldsLineBreakOrNul(settings.*field.value)) continue;
            form_.ShowMessage(std::string(text::kOpenQuote) + FieldName(form_, field) +
                              std::string(text::kLineBreakInIni));
            return;
        }
    }
    // A save may wait some seconds for another program saving the same
    // store; the window stays alive meanwhile.
    if (form_.Checked(controls::R1)) form_.RunBusy([&] { SaveToRegistry(settings); });
    if (form_.Checked(controls::R2)) SaveToIniFile(settings);
    form_.SetEnabled(kSaveButton, false);
}

std::unique_ptr<platform::SuggestionFeed> Tfrmset::ServerSuggestions() {
    std::vector<platform::Suggestion> stored = StoredSuggestions(&ConnectionSettings::Server);
    std::string typed;
    try {
        typed = form_.Text(controls::tserver);
    } catch (const UnrepresentableText&) {
        // Not a host anyone can be asked about: ask the whole network.
    }
    return std::make_unique<ServerList>(std::move(stored), typed, browse_);
}

std::unique_ptr<platform::SuggestionFeed> Tfrmset::DatabaseSuggestions() {
    std::vector<platform::Suggestion> stored = StoredSuggestions(&ConnectionSettings::Database);
    // The login as Test reads it, without the database; what stops a Test
    // before any attempt is said in the list instead of a message box.
    ConnectionSettings login;
    std::string why;
    for (std::size_t i = 0; i < kConnectionFields && why.empty(); ++i) {
        const Field& field = kFields[i];
        if (field.login == platform::LoginField::Database) continue;
        try {
            login.*field.value = form_.Text(field.control);
        } catch (const UnrepresentableText&) {
            why = std::string(text::kOpenQuote) + FieldName(form_, field) + std::string(text::kUnrepresentable);
        }
    }
    if (why.empty() && !CheckLoginInput(login, [&](std::string_view message) { why = message; })) {
        why = std::string(text::kCannotList) + why;
    }
    if (!why.empty()) return std::make_unique<DatabaseList>(std::move(stored), nullptr, std::move(why));
    auto catalog = std::make_unique<platform::DatabaseCatalog>(platform::AnsiToUtf16(BuildConnectionString(login)),
                                                               connection_.ConnectTimeout());
    return std::make_unique<DatabaseList>(std::move(stored), std::move(catalog), "", login.Server);
}

void Tfrmset::SaveToIniFile(const ConnectionSettings& settings) {
    try {
        form_.RunBusy([&] { WriteIniFile(settings); });
    } catch (const PermissionDenied& refusal) {
        // The system file is the machine's: an operator who may not write it
        // can have an administrator allow it. Without that, the refusal
        // stands as it was raised, its reason line saying why no
        // administrator wrote the file. The registry is the user's own and
        // never gets here. The window stays alive while the password is asked.
        AdministratorSave outcome = AdministratorSave::NotAvailable;
        form_.RunBusy([&] { outcome = saveAsAdministrator_(settings); });
        if (outcome == AdministratorSave::Saved) return;
        if (outcome.Reason().empty()) throw;
        throw PermissionDenied(refusal.what(),
                               refusal.Cause().empty() ? outcome.Reason() : refusal.Cause() + "; " + outcome.Reason());
    }
}

std::optional<ConnectionSettings> Tfrmset::FieldTexts(bool withReportPath) {
    ConnectionSettings settings;
    const std::size_t count = withReportPath ? std::size(kFields) : kConnectionFields;
    for (std::size_t i = 0; i < count; ++i) {
        const Field& field = kFields[i];
        try {
            settings.*field.value = form_.Text(field.control);
        } catch (const UnrepresentableText&) {
            // An input mistake like an empty field: one message, in the
            // window's language, naming the field.
            form_.ShowMessage(std::string(text::kOpenQuote) + FieldName(form_, field) +
                              std::string(text::kUnrepresentable));
            return std::nullopt;
        }
    }
    return settings;
}

bool Tfrmset::CheckInput(const ConnectionSettings& settings) {
    return RequiredFieldsFilled(settings, [this](std::string_view message) { form_.ShowMessage(message); });
}

} // namespace tolvex
