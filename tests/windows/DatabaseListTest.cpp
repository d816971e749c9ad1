// The database field's list through the real Win32 window under Wine,
// against the catalog server of with-tds-servers.sh on the host: nothing
// sent before it opens, the login's databases after the stored names,
// Enter chooses one and a Test with it passes, a name the code page lacks
// cannot be chosen, Escape leaves the field, a wrong password is said in
// the list, and Save keeps its state.
#include "FormPump.h"
#include "platform/toolkit/win32/Win32Form.h"
#include "window/Controls.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tolvex::platform::win32::Win32Form;
using tolvex::test::CloseMessageBox;
using tolvex::test::ListOf;
using tolvex::test::PressKey;
using tolvex::test::PumpFor;
using tolvex::test::Rows;
namespace controls = tolvex::controls;

std::string ServerAt(const char* variable) {
    const char* port = std::getenv(variable);
    return port ? std::string("127.0.0.1,") + port : std::string();
}

// The logins the server recorded so far, read through Wine's drive for
// the host's root.
std::size_t LoginsRecorded() {
    const char* record = std::getenv("TOLVEX_TDS_CATALOG_RECORD");
    if (!record) return 0;
    std::string path = std::string("Z:") + record;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::ifstream file(path);
    std::size_t logins = 0;
    for (std::string line; std::getline(file, line);) logins += line.rfind("LOGIN ", 0) == 0;
    return logins;
}

// Pumps until the list's last row is `status`, for `ms` at most.
bool WaitForStatus(Win32Form& form, HWND list, const std::wstring& status, int ms = 8000) {
    for (int waited = 0; waited < ms; waited += 50) {
        const auto rows = Rows(list);
        if (!rows.empty() && rows.back() == status) return true;
        PumpFor(form, 50);
    }
    return false;
}

TEST(WindowsDatabaseList, ListsTheLoginsDatabasesAndEnterChoosesOneThatATestOpens) {
    const std::string server = ServerAt("TOLVEX_TDS_CATALOG_PORT");
    ASSERT_FALSE(server.empty()) << "run through with-tds-servers.sh";
    std::vector<std::string> errors;
    Win32Form form(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex",
                   [&errors](const std::exception& error) { errors.push_back(error.what()); });
    tolvex::Tfrmset frmset(form);
    form.Show();
    SetForegroundWindow(form.Handle());
    PumpFor(form, 100);
    form.SetText(controls::tserver, server);
    form.SetText(controls::tdate, "typed");
    form.SetText(controls::tsa, "sa");
    form.SetText(controls::tpass, "secret");
    form.SetEnabled(controls::BitBtn2, false);
    const HWND field = form.ControlHandle(controls::tdate);
    SetFocus(field);
    const HWND list = ListOf(field);
    ASSERT_NE(list, nullptr);

    PressKey(form, VK_UP);
    PressKey(form, VK_ESCAPE);
    PumpFor(form, 200);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(LoginsRecorded(), 0u) << "nothing is sent before the list opens";

    // F4 and Alt+Down open it; Escape closes it alone.
    for (const bool alt : {false, true}) {
        PressKey(form, alt ? VK_DOWN : VK_F4, alt);
        EXPECT_TRUE(IsWindowVisible(list)) << (alt ? "Alt+Down" : "F4");
        PressKey(form, VK_ESCAPE);
        EXPECT_FALSE(IsWindowVisible(list));
        EXPECT_TRUE(IsWindowVisible(form.Handle()));
        EXPECT_EQ(form.Text(controls::tdate), "typed");
        EXPECT_EQ(GetFocus(), field);
    }

    PressKey(form, VK_DOWN);
    ASSERT_TRUE(IsWindowVisible(list));
    ASSERT_TRUE(WaitForStatus(form, list, L"\u627E\u5230 3 \u4E2A\u6570\u636E\u5E93")) << "找到 3 个数据库";
    std::vector<std::wstring> rows = Rows(list);
    // The names the prefix's stores hold come first; the server's after them.
    ASSERT_GE(rows.size(), 4u);
    const std::size_t stored = rows.size() - 4;
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(stored));
    EXPECT_EQ(rows, (std::vector<std::wstring>{
                        L"erp\t\u670D\u52A1\u5668",
                        L"sales\uD55C\t\u7CFB\u7EDF\u4EE3\u7801\u9875\u65E0\u6CD5\u8868\u793A\u6B64\u540D\u79F0\uFF0C"
                        L"\u4E0D\u80FD\u9009\u62E9",
                        L"\u8D22\u52A1\t\u670D\u52A1\u5668",
                        L"\u627E\u5230 3 \u4E2A\u6570\u636E\u5E93",
                    }));
    EXPECT_EQ(GetFocus(), field) << "the list never takes the focus";

    // The name GBK lacks cannot be chosen; the Chinese one can.
    for (std::size_t i = 0; i <= stored + 1; ++i) PressKey(form, VK_DOWN);
    PressKey(form, VK_RETURN);
    EXPECT_TRUE(IsWindowVisible(list));
    EXPECT_EQ(form.Text(controls::tdate), "typed");
    PressKey(form, VK_DOWN);
    PressKey(form, VK_RETURN);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(form.Text(controls::tdate), "\xB2\xC6\xCE\xF1"); // 财务
    EXPECT_FALSE(form.Enabled(controls::BitBtn2)) << "Save keeps its state";

    const UINT_PTR timer = SetTimer(nullptr, 0, 200, &CloseMessageBox);
    SendMessageW(form.ControlHandle(controls::BitBtn1), BM_CLICK, 0, 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(form.Enabled(controls::BitBtn2)) << "the Test with the chosen database connected";
    EXPECT_TRUE(errors.empty());
}

TEST(WindowsDatabaseList, AWrongPasswordIsSaidInTheListWithoutAMessageBox) {
    const std::string server = ServerAt("TOLVEX_TDS_WRONG_PASSWORD_PORT");
    ASSERT_FALSE(server.empty()) << "run through with-tds-servers.sh";
    Win32Form form(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex", [](const std::exception&) {});
    tolvex::Tfrmset frmset(form);
    form.Show();
    SetForegroundWindow(form.Handle());
    PumpFor(form, 100);
    form.SetText(controls::tserver, server);
    form.SetText(controls::tsa, "sa");
    form.SetText(controls::tpass, "wrong");
    const HWND field = form.ControlHandle(controls::tdate);
    SetFocus(field);
    PressKey(form, VK_DOWN);
    const HWND list = ListOf(field);
    ASSERT_TRUE(IsWindowVisible(list));
    // 无法列出数据库：登录被拒绝（密码错误或账号已停用）
    EXPECT_TRUE(WaitForStatus(
        form, list,
        L"\u65E0\u6CD5\u5217\u51FA\u6570\u636E\u5E93\uFF1A\u767B\u5F55\u88AB\u62D2\u7EDD\uFF08\u5BC6\u7801\u9519\u8BEF\u6216\u8D26\u53F7\u5DF2\u505C\u7528\uFF09"))
        << (Rows(list).empty() ? std::string("no rows") : std::string("another last row"));
    EXPECT_EQ(FindWindowW(L"#32770", nullptr), nullptr) << "no message box";
}

} // namespace
