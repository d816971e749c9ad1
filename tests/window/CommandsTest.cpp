// Test and Save through the window's behaviour: a real connection to the
// local TDS test server, the real stores in a temporary folder.
#include "platform/codepage/Codepage.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "settings/Texts.h"
#include "support/TempFolder.h"
#include "TdsTestServer.h"
#include "window/Controls.h"
#include "window/FakeForm.h"
#include "window/Layout.h"
#include "window/Texts.h"
#include "window/Tfrmset.h"
#include "platform/files/posix/FileReplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace tolvex {
namespace {

using test::TdsMode;
using test::TdsTestServer;

// Owned std::string copies, because the message lists compared below are vectors of std::string.
const std::string kCannotConnect(text::kCannotConnect);
const std::string kTestPassed(text::kTestPassed);

// Drives one settings window without a screen. A test fills the fields, clicks BitBtn1 to try the
// connection or BitBtn2 to save, then reads what the fake form recorded (messages, errors,
// busyJobs, the state of Save) and what the test server or the stores received. The click has
// finished its work when it returns, so the expectations can follow it directly.
class Commands : public ::testing::Test {
protected:
    // The members are built before this body runs, so the isolated stores are already in place
    // when FormCreate is called. The three-second limit keeps an attempt that gets no answer from
    // holding up the run; tests that depend on the limit set their own.
    Commands() {
        window.frmset.ADOConnection2().SetConnectTimeout(std::chrono::seconds(3));
        window.frmset.FormCreate();
    }

    // The form comes first because Tfrmset is constructed on it, and reverse destruction then lets
    // frmset go while its form still exists. Keeping the pair in one struct lets a test create a
    // second window and destroy it at a moment of its choosing.
    struct Window {
        test::FakeForm form{SettingsFormLayout()};
        Tfrmset frmset{form};
    };

    // Puts the five texts in exactly as given, blanks included. The choice of store and the state
    // of the Save button are not touched, so a test that cares about them sets them itself.
    void Type(const ConnectionSettings& s) {
        window.form.SetText(controls::tserver, s.Server);
        window.form.SetText(controls::tdate, s.Database);
        window.form.SetText(controls::tsa, s.Login);
        window.form.SetText(controls::tpass, s.Password);
        window.form.SetText(controls::treport, s.ReportPath);
    }
    std::string Address(const TdsTestServer& server) const { return "127.0.0.1," + std::to_string(server.Port()); }
    bool SaveEnabled() const { return window.form.Enabled(controls::BitBtn2); }

    // Must stay above window: members are destroyed in reverse order, so the window is gone before
    // the isolated stores are taken down.
    test::IsolatedStores stores;
    Window window;
};

TEST_F(Commands, SuccessfulTestEnablesSaveBeforeItsMessageAndSaveDisablesItAgain) {
    TdsTestServer server({});
    ASSERT_FALSE(SaveEnabled());
    Type({"  " + Address(server) + "  ", "master", "sa", "secret", "/srv/reports"});
    window.form.Click(controls::BitBtn1);
    EXPECT_EQ(window.form.busyJobs, 1) << "the attempt runs while the window is kept alive";
    EXPECT_EQ(window.form.messages, std::vector<std::string>{kTestPassed});
    // The form notes the state of Save at the moment a message is shown. A single true means the
    // button was enabled before the operator saw the success message, not after it was dismissed.
    EXPECT_EQ(window.form.saveEnabledAtMessage, std::vector<bool>{true});
    EXPECT_TRUE(SaveEnabled());
    // An assertion that ends the test, because the next line reads element 0.
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0], (test::TdsLogin{u"sa", u"secret", u"master"}));
    // The trial connection does not stay open once the test has passed.
    EXPECT_FALSE(window.frmset.ADOConnection2().Connected());

    window.form.Click(controls::BitBtn2);
    EXPECT_FALSE(SaveEnabled());
    EXPECT_TRUE(window.form.errors.empty());
    // The registry trims; the INI file was not chosen and stays absent.
    EXPECT_EQ(LoadFromRegistry(), (ConnectionSettings{Address(server), "master", "sa", "secret", "/srv/reports"}));
    EXPECT_FALSE(std::filesystem::exists(stores.IniFile()));
}

TEST_F(Commands, PassingTestLeavesTheFieldsAsTypedBlanksIncluded) {
    TdsTestServer server({});
    // Blanks sit in front, behind and on both sides, and one is a tab, so a trim that handles one
    // end or the space character alone would show in the login below. The password is trimmed like
    // the rest: " secret " arrives as "secret".
    const ConnectionSettings typed{"  " + Address(server) + "  ", " master", "sa\t", " secret ", " /srv/reports "};
    Type(typed);
    window.form.Click(controls::BitBtn1);
    ASSERT_EQ(window.form.messages, std::vector<std::string>{kTestPassed});
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0], (test::TdsLogin{u"sa", u"secret", u"master"})) << "the attempt uses trimmed values";
    // Trimming works on copies. Writing the trimmed values back into the form would change what a
    // later save stores.
    EXPECT_EQ(window.form.Text(controls::tserver), typed.Server);
    EXPECT_EQ(window.form.Text(controls::tdate), typed.Database);
    EXPECT_EQ(window.form.Text(controls::tsa), typed.Login);
    EXPECT_EQ(window.form.Text(controls::tpass), typed.Password);
    EXPECT_EQ(window.form.Text(controls::treport), typed.ReportPath);
}

TEST_F(Commands, FailedTestsShowOneMessageAndLeaveSaveAsItWas) {
    TdsTestServer good({});
    // The refusal comes from the server's mode, so the password typed can be the same in each row.
    TdsTestServer refusing({.mode = TdsMode::WrongPassword});
    const struct {
        const char* name;
        std::string server;
        std::string password;
    } failures[] = {
        {"wrong password", Address(refusing), "secret"},
        {"closed port", "127.0.0.1," + std::to_string(test::ClosedPort()), "secret"},
        {"unknown host", "no-such-host.invalid", "secret"},
    };
    // The order matters: the window starts with Save disabled and a failed test leaves it so,
    // which lets the three disabled cases run before a good test switches it on.
    for (bool enabledBefore : {false, true}) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(failure.name) + (enabledBefore ? ", Save enabled" : ", Save disabled"));
            if (enabledBefore) {
                Type({Address(good), "master", "sa", "secret", ""});
                window.form.Click(controls::BitBtn1);
                ASSERT_TRUE(SaveEnabled());
            }
            // Drops the success message of the preparing test, so the exact comparison below sees
            // the failure's message alone.
            window.form.messages.clear();
            Type({failure.server, "master", "sa", failure.password, ""});
            window.form.Click(controls::BitBtn1);
            EXPECT_EQ(window.form.messages, std::vector<std::string>{kCannotConnect});
            EXPECT_EQ(SaveEnabled(), enabledBefore);
            EXPECT_TRUE(window.form.errors.empty());
        }
    }
}

// Each failure leaves its own reason for whoever looks after the machine,
// as one line naming the server as typed; the password is in none of them.
TEST_F(Commands, AFailedTestWritesItsReasonOnStandardErrorWithoutThePassword) {
    TdsTestServer refusing({.mode = TdsMode::WrongPassword});
    TdsTestServer silent({.mode = TdsMode::Silent});
    TdsTestServer unencrypted({.encryption = test::TdsEncryption::None});
    const std::string password = "Pw-4711-secret";
    // Each reason is a fragment looked for inside the line. 18456 is SQL Server's error number for
    // a failed login, and 08001 is the SQLSTATE for a connection that could not be established.
    // The leading blank in the first server name is there to show that the name is logged
    // untrimmed.
    const struct {
        const char* name;
        std::string server;
        const char* reason;
    } failures[] = {
        {"wrong password", " " + Address(refusing), "18456"},
        {"refused port", "127.0.0.1," + std::to_string(test::ClosedPort()), "08001"},
        {"deadline", Address(silent), "no answer within 1 s"},
        {"no encryption", Address(unencrypted), "the server offers no encryption"},
    };
    // Replaces the fixture's three seconds. The deadline row expects the text "within 1 s", so
    // this value and that text must change together.
    window.frmset.ADOConnection2().SetConnectTimeout(std::chrono::seconds(1));
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        Type({failure.server, "master", "sa", password, ""});
        // The capture surrounds the click alone, and it has to be ended by GetCapturedStderr
        // before the next round starts another.
        testing::internal::CaptureStderr();
        window.form.Click(controls::BitBtn1);
        const std::string written = testing::internal::GetCapturedStderr();
        // The messages are not cleared between rows, so the latest one is the one to look at.
        EXPECT_EQ(window.form.messages.back(), kCannotConnect);
        // rfind with position 0 can match at the very start or not at all, which makes this a
        // prefix check. In the first row the line begins with two blanks after "tolvex:", one from
        // the format and one from the typed name.
        EXPECT_EQ(written.rfind("tolvex: " + failure.server + ": ", 0), 0u) << written;
        // One line break in total: a driver message that spans several lines has to be joined
        // before it is written.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
        EXPECT_NE(written.find(failure.reason), std::string::npos) << written;
        EXPECT_EQ(written.find(password), std::string::npos) << written;
        // ADO connection strings name their provider this way, so this also catches a connection
        // string copied into the log line.
        EXPECT_EQ(written.find("Provider="), std::string::npos) << written;
    }
}

// No text in a connection field, however it is shaped, makes the driver
// manager load a library of its choosing (a probe library leaves a mark), by
// DRIVER, DSN or FILEDSN, or write a file by SAVEFILE. What the driver can
// carry reaches the server exactly; what it cannot is refused before any
// attempt, naming the field.
TEST_F(Commands, NoFieldTextAddsAKeywordTheDriverManagerReads) {
    const test::TempFolder folder;
    const std::string probe = TOLVEX_PROBE_LIBRARY;
    const std::string mark = folder / "mark";
    const std::string saved = folder / "saved.dsn";
    // Tells the probe library where to leave its mark. The variable must be set before the first
    // attempt.
    const test::ScopedEnv markEnv("TOLVEX_PROBE_MARK", mark);
    // A data source and a file data source that would load the probe.
    std::ofstream(folder / "odbc.ini") << "[evil]\nDriver=" << probe << "\n";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // an attempt can read it.
    std::ofstream(folder / "evil.dsn") << "[ODBC]\nDRIVER=" << probe << "\n";
    // unixODBC reads the user's data sources from the file named by ODBCINI, so DSN=evil resolves
    // to the entry written above.
    const test::ScopedEnv odbcIni("ODBCINI", folder / "odbc.ini");
    // In an ODBC connection string a value in braces ends at a single closing brace, while a
    // doubled one stands for the character itself; a value without braces ends at a semicolon. The
    // rows try each of these endings, with and without a semicolon before the added keyword. The
    // slash binds tighter than the plus, so folder paths are joined before they are appended.
    const std::string payloads[] = {
        "x}DRIVER=" + probe + ";",
        "x}}DRIVER=" + probe + ";",
        "x;DRIVER=" + probe,
        "x}};DRIVER={" + probe + "}",
        "x}DSN=evil;",
        "x;DSN=evil",
        "x};FILEDSN=" + folder / "evil.dsn" + ";",
        "x}FILEDSN=" + folder / "evil.dsn",
        "x}SAVEFILE=" + saved + ";",
        "{x}DRIVER=" + probe,
    };
    for (const std::string& payload : payloads) {
        for (const platform::ControlName field : {controls::tserver, controls::tdate, controls::tsa, controls::tpass}) {
            SCOPED_TRACE(payload + " in " + std::string(field.View()));
            // A new server for each pair of text and field, so Logins() holds the logins of this
            // one attempt and its size can be compared with 0 or 1.
            TdsTestServer server({.user = u"sa", .password = u"secret", .databases = {u"master"}});
            ConnectionSettings typed{Address(server), "master", "sa", "secret", ""};
            Type(typed);
            // Overwrites one field of an otherwise valid set, so the outcome can be put down to
            // that field.
            window.form.SetText(field, payload);
            window.form.messages.clear();
            window.form.Click(controls::BitBtn1);
            ASSERT_EQ(window.form.messages.size(), 1u);
            EXPECT_FALSE(std::filesystem::exists(mark)) << "the probe library was loaded";
            EXPECT_FALSE(std::filesystem::exists(saved)) << "SAVEFILE was written";
            const auto logins = server.Logins();
            // A search rather than a comparison, since the message also names the field. The two
            // outcomes accepted are a refusal with no login at all and a login that carries the
            // value unchanged.
            if (window.form.messages[0].find(text::kNotCarried) != std::string::npos) {
                EXPECT_TRUE(logins.empty()) << "refused only before any attempt";
                continue;
            }
            // Carried: the server saw the value exactly (a server field
            // holding it names no server this test runs, so nothing came).
            if (field == controls::tserver) continue;
            ASSERT_EQ(logins.size(), 1u);
            // The form holds text in the ANSI code page while the server records UTF-16, so the
            // expected value is converted before comparing.
            const std::u16string value = platform::AnsiToUtf16(payload);
            if (field == controls::tdate) {
                EXPECT_EQ(logins[0].database, value);
            }
            if (field == controls::tsa) {
                EXPECT_EQ(logins[0].user, value);
            }
            if (field == controls::tpass) {
                EXPECT_EQ(logins[0].password, value);
            }
        }
    }
}

// Passwords holding '}' with ';', or a leading '{', which no connection
// string carried to FreeTDS, are tested like any other: the server gets them
// exactly and Save is enabled.
TEST_F(Commands, APasswordWithBracesAndSemicolonsIsTestedAndThenCanBeSaved) {
    for (const std::string password : {"a}b;c", "{x}y;", "}};{{"}) {
        SCOPED_TRACE(password);
        // The server expects the very password typed, so the attempt passes only if braces and
        // semicolons arrive unaltered.
        TdsTestServer server({.password = platform::AnsiToUtf16(password)});
        Type({Address(server), "master", "sa", password, ""});
        window.form.messages.clear();
        window.form.Click(controls::BitBtn1);
        EXPECT_EQ(window.form.messages, std::vector<std::string>{std::string(text::kTestPassed)});
        const auto logins = server.Logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].password, platform::AnsiToUtf16(password));
        EXPECT_TRUE(SaveEnabled());
    }
}

// The window closed (its connection destroyed) while an abandoned attempt
// is still inside the driver, after a good Test made in the meantime.
TEST_F(Commands, TheWindowGoesWhileAnAbandonedAttemptIsStillInsideTheDriver) {
    TdsTestServer silent({.mode = TdsMode::Silent});
    TdsTestServer good({});
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // servers declared above live on.
    auto other = std::make_unique<Window>();
    // Short enough that the silent server's attempts are given up quickly.
    other->frmset.ADOConnection2().SetConnectTimeout(std::chrono::milliseconds(300));
    other->frmset.FormCreate();
    auto type = [&](const std::string& server) {
        other->form.SetText(controls::tserver, server);
        other->form.SetText(controls::tdate, "master");
        other->form.SetText(controls::tsa, "sa");
        other->form.SetText(controls::tpass, "secret");
    };
    type(Address(silent));
    other->form.Click(controls::BitBtn1);
    type(Address(good));
    other->form.Click(controls::BitBtn1);
    // The last attempt must be one to the silent server: it is the one still unfinished when the
    // window is destroyed. The good attempt in between shows that an abandoned one does not block
    // the next.
    type(Address(silent));
    other->form.Click(controls::BitBtn1);
    EXPECT_EQ(other->form.messages, (std::vector<std::string>{kCannotConnect, kTestPassed, kCannotConnect}));
    other.reset();
    // Keeps the process and both servers alive while the abandoned attempts come to an end.
    // Nothing is compared afterwards; what would fail here is code that still uses the destroyed
    // window.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

TEST_F(Commands, InputCheckStopsBothCommandsBeforeAnythingHappens) {
    TdsTestServer server({});
    // Three blanks count as an empty password, because the check looks at the trimmed value.
    Type({Address(server), "master", "sa", "   ", ""});
    window.form.Click(controls::BitBtn1);
    EXPECT_EQ(window.form.messages, std::vector<std::string>{std::string(text::kPasswordEmpty)});
    EXPECT_TRUE(server.Logins().empty());
    // The check comes before the background job is started, not inside it.
    EXPECT_EQ(window.form.busyJobs, 0);
    EXPECT_FALSE(SaveEnabled());

    window.form.SetEnabled(controls::BitBtn2, true); // as after a start-up error
    Type({"", "", "", "", ""});
    window.form.Click(controls::BitBtn2);
    // With all five fields empty the message is about the server.
    EXPECT_EQ(window.form.messages.back(), std::string(text::kServerEmpty));
    EXPECT_TRUE(SaveEnabled());
    EXPECT_FALSE(std::filesystem::exists(stores.IniFile()));
}

TEST_F(Commands, TextTheCodePageLacksStopsOnlyTheCommandsThatReadThatFieldAndNamesIt) {
    TdsTestServer server({});
    const struct {
        platform::ControlName field;
        const char* name; // the label without its colon, in GBK
        // False for the report path alone: a connection test has no use for it, whereas a save
        // reads it too.
        bool stopsTest;
    } cases[] = {
        {controls::tserver, "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB", true},  // 服务器名
        {controls::tdate, "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB", true},    // 数据库名
        {controls::tsa, "\xB5\xC7\xC2\xBD\xD5\xCB\xBA\xC5", true},      // 登陆账号
        {controls::tpass, "\xB5\xC7\xC2\xBD\xC3\xDC\xC2\xEB", true},    // 登陆密码
        {controls::treport, "\xB1\xA8\xB1\xED\xC2\xB7\xBE\xB6", false}, // 报表路径
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.View());
        Type({Address(server), "master", "sa", "secret", "/srv/reports"});
        window.form.SetEnabled(controls::BitBtn2, false);
        // Makes the fake form report this field's text as not expressible in the code page. The
        // assignment replaces the previous round's entry, so one field at a time is affected.
        window.form.unrepresentable = {c.field.View()};
        window.form.messages.clear();
        // The server serves all the rounds, so its logins are compared with the count before the
        // click.
        const std::size_t logins = server.Logins().size();
        const std::string named = std::string(text::kOpenQuote) + c.name + std::string(text::kUnrepresentable);

        window.form.Click(controls::BitBtn1);
        if (c.stopsTest) {
            EXPECT_EQ(window.form.messages, std::vector<std::string>{named});
            EXPECT_EQ(server.Logins().size(), logins);
            EXPECT_FALSE(SaveEnabled());
            // The stopped test left Save disabled, and the second half needs it enabled. In the
            // other branch the passing test has already done that.
            window.form.SetEnabled(controls::BitBtn2, true);
        } else {
            EXPECT_EQ(window.form.messages, std::vector<std::string>{kTestPassed});
            EXPECT_EQ(server.Logins().size(), logins + 1);
        }
        window.form.messages.clear();
        window.form.Click(controls::BitBtn2);
        EXPECT_EQ(window.form.messages, std::vector<std::string>{named}) << "Save reads every field";
        EXPECT_TRUE(SaveEnabled());
        EXPECT_TRUE(window.form.errors.empty());
        EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{}) << "nothing written";
    }
}

TEST_F(Commands, ALineBreakOrNulIsRefusedForTheIniFileNamingTheFieldAndALineBreakIsKeptByTheRegistry) {
    using namespace std::string_literals;
    // The s suffix keeps a NUL and what follows it: "db\0x"s has four characters, while the plain
    // literal would end after "db".
    const struct {
        ConnectionSettings typed;
        std::string label;  // the field's label without its colon
        bool registryKeeps; // a NUL ends a registry string: only a line break comes back
    } cases[] = {
        {{"srv", "db\r\n[x]", "sa", "pw", ""}, "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB", true}, // 数据库名
        {{"srv", "d\nb", "sa", "pw", ""}, "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB", true},
        {{"srv", "d\rb", "sa", "pw", ""}, "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB", true},
        {{"srv", "db\0x"s, "sa", "pw", ""}, "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB", false},
        {{"srv", "db", "sa", "p\0w"s, ""}, "\xB5\xC7\xC2\xBD\xC3\xDC\xC2\xEB", false},   // 登陆密码
        {{"srv", "db", "sa", "pw", "/r\0"s}, "\xB1\xA8\xB1\xED\xC2\xB7\xBE\xB6", false}, // 报表路径
    };
    for (const auto& c : cases) {
        // PrintToString escapes line breaks and NULs, which would otherwise garble the trace or
        // cut it short.
        SCOPED_TRACE(::testing::PrintToString(c.typed.Database + "|" + c.typed.Password + "|" + c.typed.ReportPath));
        window.form.messages.clear();
        window.form.SetEnabled(controls::BitBtn2, true);
        Type(c.typed);
        window.form.Check(controls::R2);
        window.form.Click(controls::BitBtn2);
        // “<field>”中有换行，无法写入系统文件
        EXPECT_EQ(window.form.messages, std::vector<std::string>{std::string(text::kOpenQuote) + c.label +
                                                                 std::string(text::kLineBreakInIni)});
        // The refusal is a message about the input, not a store error, so the error box stays
        // unused.
        EXPECT_TRUE(window.form.errors.empty());
        EXPECT_TRUE(SaveEnabled());
        EXPECT_FALSE(std::filesystem::exists(stores.IniFile()));
        if (!c.registryKeeps) continue;

        // The fields still hold the typed text and the refused save left the button enabled, so
        // switching the store is all the second save needs.
        window.form.Check(controls::R1);
        window.form.Click(controls::BitBtn2);
        EXPECT_FALSE(SaveEnabled());
        // Comparing the database is enough, since the rows that get this far have their line break
        // in that field.
        EXPECT_EQ(LoadFromRegistry().Database, c.typed.Database);
    }
}

TEST_F(Commands, SaveWritesOnlyTheChosenStoreWithTheTextsAsTypedAtThatMoment) {
    TdsTestServer server({});
    Type({Address(server), "master", "sa", "secret", ""});
    window.form.Click(controls::BitBtn1);
    ASSERT_TRUE(SaveEnabled());

    // Edited after the test: saved untested, and untrimmed in the INI file.
    window.form.SetText(controls::tdate, " other_db ");
    window.form.Check(controls::R2);
    window.form.Click(controls::BitBtn2);
    EXPECT_FALSE(SaveEnabled());
    // Reads the raw bytes because loading trims: the file holds " other_db " with its blanks, and
    // LoadFromIniFile below returns "other_db". The line breaks on both sides make sure a whole
    // line matched.
    EXPECT_NE(test::ReadBytes(stores.IniFile()).find("\r\ndata= other_db \r\n"), std::string::npos);
    EXPECT_EQ(LoadFromIniFile(), (ConnectionSettings{Address(server), "other_db", "sa", "secret", ""}));
    EXPECT_EQ(LoadFromRegistry(), ConnectionSettings{});
}

TEST_F(Commands, StoreErrorIsShownAndLeavesSaveEnabledForARetry) {
    window.form.SetEnabled(controls::BitBtn2, true);
    Type({"srv", "db", "sa", "pw", ""});
    window.form.Check(controls::R2);
    {
        // Holds until the end of this block; the retry below then finds the isolated folder again.
        // This relies on the folder being looked up at each save rather than once at start-up.
        test::ScopedEnv missing("TOLVEX_SYSTEM_DIR", stores.root / "no-such-folder");
        window.form.Click(controls::BitBtn2);
    }
    EXPECT_EQ(window.form.errors,
              std::vector<std::string>{"Unable to write to " + (stores.root / "no-such-folder") + "/sysconfig.ini."});
    EXPECT_TRUE(SaveEnabled());

    window.form.Click(controls::BitBtn2); // the retry, into the real folder
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(LoadFromIniFile().Server, "srv");
}

// Another program saving the same store: the save waits for it with the
// window kept alive, then lands.
TEST_F(Commands, SaveWaitsForAnotherSaverWithTheWindowKeptAlive) {
    // No value has blanks at its ends, so the same set can be expected back from both stores
    // although loading trims.
    const ConnectionSettings typed{"srv", "db", "sa", "pw", "/srv/reports"};
    for (const platform::ControlName radio : {controls::R1, controls::R2}) {
        const bool registry = radio == controls::R1;
        SCOPED_TRACE(registry ? "registry" : "system file");
        std::optional<platform::posix::LockedFile> other;
        // Takes the lock on the very file the chosen store is about to write, standing in for the
        // other program.
        other.emplace((registry ? stores.Hive() : stores.IniFile()).string());
        // Releases the lock after a second, while the click below is waiting for it. Until the
        // join, other belongs to this thread and must not be touched outside it.
        std::thread ends([&other] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            other.reset();
        });
        Type(typed);
        window.form.Check(radio);
        window.form.SetEnabled(controls::BitBtn2, true); // as after a good test
        // The counter runs on through both rounds, so the difference is what tells about this
        // save.
        const int busyBefore = window.form.busyJobs;
        window.form.Click(controls::BitBtn2);
        // Must come before the end of the round: destroying a thread that has not been joined ends
        // the program, and the thread refers to the local lock.
        ends.join();
        EXPECT_EQ(window.form.busyJobs - busyBefore, 1) << "the save ran without the window kept alive";
        EXPECT_TRUE(window.form.errors.empty());
        EXPECT_FALSE(SaveEnabled());
        EXPECT_EQ(registry ? LoadFromRegistry() : LoadFromIniFile(), typed);
    }
}

} // namespace
} // namespace tolvex
