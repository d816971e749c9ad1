// The server field's list through the real Win32 window under Wine, against
// the browser responder that with-browser-responder.sh runs on the host's
// loopback and the TDS server of with-tds-servers.sh: opened by its keys
// only, chosen with Enter, closed alone by Escape, and a Test afterwards
// connects.
#include "FormPump.h"
#include "platform/toolkit/win32/Win32Form.h"
#include "window/Controls.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
using namespace std::chrono_literals;

std::uint16_t PortFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? static_cast<std::uint16_t>(std::atoi(value)) : 0;
}

TEST(WindowsSuggestions, DownOpensEnterChoosesEscapeClosesOnlyTheListAndATestConnects) {
    const std::uint16_t browser = PortFrom("TOLVEX_BROWSER_PORT");
    const std::uint16_t tds = PortFrom("TOLVEX_TDS_ACCEPT_PORT");
    ASSERT_NE(browser, 0) << "run through with-browser-responder.sh";
    ASSERT_NE(tds, 0) << "run through with-tds-servers.sh";

    std::vector<std::string> errors;
    Win32Form form(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex",
                   [&errors](const std::exception& error) { errors.push_back(error.what()); });
    std::vector<std::string> asked;
    tolvex::Tfrmset frmset(form, {}, [&asked, browser](const std::string& host) {
        asked.push_back(host);
        return std::make_unique<tolvex::platform::discovery::ServerBrowser>(
            tolvex::platform::discovery::BrowseRequest{.host = host, .duration = 800ms, .port = browser});
    });
    form.Show();
    SetForegroundWindow(form.Handle());
    PumpFor(form, 100);
    const HWND server = form.ControlHandle(controls::tserver);
    SetFocus(server);
    form.SetText(controls::tserver, "127.0.0.1");
    const HWND list = ListOf(form.ControlHandle(controls::tserver));
    ASSERT_NE(list, nullptr);

    // Keys that are not the list's open nothing and send nothing.
    PressKey(form, VK_UP);
    PressKey(form, VK_RETURN);
    PressKey(form, VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_TRUE(asked.empty());

    // F4 and Alt+Down open it too; Escape closes the list and nothing else.
    for (const bool alt : {false, true}) {
        PressKey(form, alt ? VK_DOWN : VK_F4, alt);
        EXPECT_TRUE(IsWindowVisible(list)) << (alt ? "Alt+Down" : "F4");
        PressKey(form, VK_ESCAPE);
        EXPECT_FALSE(IsWindowVisible(list));
        EXPECT_TRUE(IsWindowVisible(form.Handle()));
        EXPECT_EQ(form.Text(controls::tserver), "127.0.0.1");
        EXPECT_EQ(GetFocus(), server);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));

    PressKey(form, VK_DOWN);
    ASSERT_TRUE(IsWindowVisible(list));
    PumpFor(form, 1200);
    // The names the prefix's stores hold come first; the answer after them.
    std::vector<std::wstring> rows = Rows(list);
    ASSERT_GE(rows.size(), 4u);
    const std::size_t stored = rows.size() - 4;
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(stored));
    const std::wstring port = std::to_wstring(tds);
    const std::vector<std::wstring> expected{
        L"127.0.0.1," + port + L"\t16.0.1000.6  TCP " + port,
        L"127.0.0.1\\SQLEXPRESS\t15.0.2000.5  \u65E0 TCP",
        L"127.0.0.1\\PROD\t13.0.5026.0  \u7FA4\u96C6  TCP 1500",
        L"\u627E\u5230 1 \u53F0\u670D\u52A1\u5668",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(GetFocus(), server) << "the list never takes the focus";

    for (std::size_t i = 0; i <= stored; ++i) PressKey(form, VK_DOWN);
    PressKey(form, VK_RETURN);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(form.Text(controls::tserver), "127.0.0.1," + std::to_string(tds));
    EXPECT_EQ(GetFocus(), server);

    // A Test with the chosen server connects: the message says so.
    form.SetText(controls::tdate, "erp");
    form.SetText(controls::tsa, "sa");
    form.SetText(controls::tpass, "secret");
    form.SetEnabled(controls::BitBtn2, false);
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, &CloseMessageBox);
    // The message box is closed by the timer; the Save button tells what it
    // said: only a Test that passed enables it.
    SendMessageW(form.ControlHandle(controls::BitBtn1), BM_CLICK, 0, 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(form.Enabled(controls::BitBtn2)) << "the Test connected";
    EXPECT_TRUE(errors.empty());
}

// With the field empty the list asks every network by broadcast (Winsock's
// interface list) and unicasts to 127.0.0.1. Run inside a network namespace
// of its own (tests/tools/in_network_namespace.sh), with its own Wine server,
// where the responder answers from 10.66.0.10 and 10.66.0.11: each answer
// is listed under the address it came from, since BOX resolves to nothing.
TEST(WindowsSuggestions, AnEmptyFieldAsksEveryNetworkByBroadcast) {
    const char* inside = std::getenv("TOLVEX_NETNS");
    ASSERT_TRUE(inside && std::string(inside) == "1") << "run through tests/tools/in_network_namespace.sh";
    const std::uint16_t browser = PortFrom("TOLVEX_BROWSER_PORT");
    const std::uint16_t tds = PortFrom("TOLVEX_TDS_ACCEPT_PORT");
    const char* log = std::getenv("TOLVEX_BROWSER_LOG");
    ASSERT_NE(browser, 0) << "run through with-browser-responder.sh";
    ASSERT_NE(tds, 0) << "run through with-tds-servers.sh";
    ASSERT_NE(log, nullptr);

    Win32Form form(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex", [](const std::exception&) {});
    tolvex::Tfrmset frmset(form, {}, [browser](const std::string& host) {
        return std::make_unique<tolvex::platform::discovery::ServerBrowser>(
            tolvex::platform::discovery::BrowseRequest{.host = host, .duration = 800ms, .port = browser});
    });
    form.Show();
    SetForegroundWindow(form.Handle());
    PumpFor(form, 100);
    SetFocus(form.ControlHandle(controls::tserver));
    form.SetText(controls::tserver, "");
    PressKey(form, VK_DOWN);
    const HWND list = ListOf(form.ControlHandle(controls::tserver));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(IsWindowVisible(list));
    PumpFor(form, 1200);

    std::vector<std::wstring> browsed;
    for (const std::wstring& row : Rows(list)) {
        if (row.rfind(L"10.66.0.", 0) == 0) browsed.push_back(row);
    }
    std::sort(browsed.begin(), browsed.end());
    const std::wstring port = std::to_wstring(tds);
    std::vector<std::wstring> expected;
    for (const std::wstring address : {L"10.66.0.10", L"10.66.0.11"}) {
        expected.push_back(address + L"," + port + L"\t16.0.1000.6  TCP " + port);
        expected.push_back(address + L"\\PROD\t13.0.5026.0  \u7FA4\u96C6  TCP 1500");
        expected.push_back(address + L"\\SQLEXPRESS\t15.0.2000.5  \u65E0 TCP");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(browsed, expected);

    // The responder saw broadcast requests (type 02), not only the unicast (03).
    std::ifstream requests(std::string("Z:") + log);
    const std::string seen((std::istreambuf_iterator<char>(requests)), std::istreambuf_iterator<char>());
    EXPECT_NE(seen.find("REQUEST 02 "), std::string::npos) << seen;
    EXPECT_NE(seen.find("REQUEST 03 127.0.0.1"), std::string::npos) << seen;
}

// A feed that gives its items at once, then, on its second Update, a new
// detail for one of them and one item more, and is finished.
class ScriptedFeed final : public tolvex::platform::SuggestionFeed {
public:
    explicit ScriptedFeed(std::vector<tolvex::platform::Suggestion> items) : items_(std::move(items)) {}
    bool Update() override {
        changed_.clear();
        if (++updates_ != 2) return false;
        items_[1].detail = "16.0.1000.6  TCP 1433";
        changed_ = {1};
        items_.push_back({"127.0.0.1\\SQLEXPRESS", "15.0.2000.5  TCP 49733"});
        return true;
    }
    const std::vector<tolvex::platform::Suggestion>& Items() const override { return items_; }
    const std::vector<std::size_t>& Changed() const override { return changed_; }
    std::string Status() const override { return "done"; }
    bool Finished() const override { return updates_ >= 2; }

private:
    std::vector<tolvex::platform::Suggestion> items_;
    std::vector<std::size_t> changed_;
    int updates_ = 0;
};

int WidthIn(HWND list, const std::wstring& text) {
    const HDC dc = GetDC(list);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    return size.cx;
}

// A window near the screen's right edge and a long name: the list stays on
// the screen, the name gives way in its middle, and names and details both
// fit across the list. A detail that changes is written in its own row,
// which stays chosen.
TEST(WindowsSuggestionList, StaysOnTheScreenElidesLongNamesAndRewritesAChangedRowInPlace) {
    Win32Form form(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex", [](const std::exception&) {});
    const std::wstring longName = L"reporting-cluster-node-02.corp.example.internal\\FINANCE2019";
    form.OnSuggest(controls::tserver, [] {
        return std::make_unique<ScriptedFeed>(std::vector<tolvex::platform::Suggestion>{
            {"reporting-cluster-node-02.corp.example.internal\\FINANCE2019", "reg"}, {"127.0.0.1", "ini"}});
    });
    form.Show();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(form.Handle(), MONITOR_DEFAULTTONEAREST), &monitor);
    RECT window{};
    GetWindowRect(form.Handle(), &window);
    SetWindowPos(form.Handle(), nullptr, monitor.rcWork.right - (window.right - window.left) * 3 / 4, window.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    SetForegroundWindow(form.Handle());
    PumpFor(form, 100);
    SetFocus(form.ControlHandle(controls::tserver));
    PressKey(form, VK_DOWN);
    const HWND list = ListOf(form.ControlHandle(controls::tserver));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(IsWindowVisible(list));
    PressKey(form, VK_DOWN);
    PressKey(form, VK_DOWN); // the second row chosen before its detail changes
    PumpFor(form, 200);

    const std::vector<std::wstring> rows = Rows(list);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], L"127.0.0.1\t16.0.1000.6  TCP 1433");
    EXPECT_EQ(rows[2], L"127.0.0.1\\SQLEXPRESS\t15.0.2000.5  TCP 49733");
    EXPECT_EQ(rows[3], L"done");
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 1);

    const std::wstring name = rows[0].substr(0, rows[0].find(L'\t'));
    EXPECT_EQ(rows[0].substr(rows[0].find(L'\t')), L"\treg");
    EXPECT_LT(name.size(), longName.size());
    EXPECT_EQ(name.find(L'\u2026'), name.size() / 2) << "cut in its middle";
    EXPECT_EQ(name.substr(0, 10), longName.substr(0, 10));
    EXPECT_EQ(name.substr(name.size() - 10), longName.substr(longName.size() - 10));

    RECT popup{};
    GetWindowRect(list, &popup);
    EXPECT_GE(popup.left, monitor.rcWork.left);
    EXPECT_LE(popup.right, monitor.rcWork.right) << "the list runs past the screen's edge";
    EXPECT_LE(popup.bottom, monitor.rcWork.bottom);
    RECT client{};
    GetClientRect(list, &client);
    int names = 0;
    int details = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const std::size_t tab = rows[i].find(L'\t');
        names = std::max(names, WidthIn(list, rows[i].substr(0, tab)));
        details = std::max(details, WidthIn(list, rows[i].substr(tab + 1)));
    }
    EXPECT_GE(client.right - client.left, names + details) << "a detail is cut";

    // Enter chooses the whole name, not what the row shows.
    PressKey(form, VK_UP);
    PressKey(form, VK_RETURN);
    EXPECT_EQ(form.Text(controls::tserver), "reporting-cluster-node-02.corp.example.internal\\FINANCE2019");
}

SIZE_T ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

DWORD lastTick = 0;
DWORD longestGap = 0;
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    const DWORD now = GetTickCount();
    if (lastTick) longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
}

// Inside a network namespace of its own (tests/tools/in_network_namespace.sh)
// with its own Wine server: a host forging answers from 300 addresses, each
// with as many large instances as an answer may hold, on the window's
// broadcast, besides the real answer from 10.66.0.10. The list stops at its
// bounds and says so on its last line; the window's memory stays near where
// it was, a 20 ms timer keeps its pace and typing reaches the field.
TEST(WindowsSuggestions, AFloodOfForgedAnswersKeepsTheWindowResponsive) {
    const char* inside = std::getenv("TOLVEX_NETNS");
    ASSERT_TRUE(inside && std::string(inside) == "1") << "run through tests/tools/in_network_namespace.sh";
    const std::uint16_t browser = PortFrom("TOLVEX_BROWSER_PORT");
    ASSERT_NE(browser, 0) << "run through with-browser-responder.sh";

    Win32Form form(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex", [](const std::exception&) {});
    tolvex::Tfrmset frmset(form, {}, [browser](const std::string& host) {
        return std::make_unique<tolvex::platform::discovery::ServerBrowser>(
            tolvex::platform::discovery::BrowseRequest{.host = host, .duration = 2000ms, .port = browser});
    });
    form.Show();
    SetForegroundWindow(form.Handle());
    PumpFor(form, 300);
    SetFocus(form.ControlHandle(controls::tserver));
    form.SetText(controls::tserver, "");
    const SIZE_T idle = ResidentBytes();
    ASSERT_GT(idle, 0u);

    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &Tick);
    PressKey(form, VK_DOWN);
    const HWND list = ListOf(form.ControlHandle(controls::tserver));
    ASSERT_NE(list, nullptr);
    const std::wstring found = L"\u627E\u5230 ";                                            // 找到
    const std::wstring dropped = L"\uFF08\u90E8\u5206\u56DE\u7B54\u672A\u5217\u51FA\uFF09"; // （部分回答未列出）
    SIZE_T peak = idle;
    // Only the last line is read meanwhile: reading every row is the test's
    // own work and would hold up the timer.
    const auto lastLine = [list] {
        const int last = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)) - 1;
        std::wstring row(static_cast<std::size_t>(std::max<LRESULT>(0, SendMessageW(list, LB_GETTEXTLEN, last, 0))) + 1,
                         L'\0');
        row.resize(static_cast<std::size_t>(
            std::max<LRESULT>(0, SendMessageW(list, LB_GETTEXT, last, reinterpret_cast<LPARAM>(row.data())))));
        return row;
    };
    // Until the search has ended and the rows have stopped coming.
    LRESULT count = -1;
    for (int i = 0; i < 100; ++i) {
        const LRESULT before = count;
        count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        if (count == before && lastLine().rfind(found, 0) == 0) break;
        PumpFor(form, 30);
        peak = std::max(peak, ResidentBytes());
    }
    const DWORD gapWhileFlooded = longestGap;
    const std::vector<std::wstring> rows = Rows(list);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().rfind(found, 0), 0u) << "the list did not end";
    EXPECT_NE(rows.back().find(dropped), std::wstring::npos) << "the last line does not say answers were left out";
    EXPECT_LE(rows.size(), tolvex::platform::discovery::kMostInstances + 3) << "stored names, instances, last line";
    EXPECT_GT(rows.size(), tolvex::platform::discovery::kMostInstances) << "the list was filled to its bound";
    EXPECT_NE(std::find(rows.begin(), rows.end(), L"10.66.0.10\\PROD\t13.0.5026.0  \u7FA4\u96C6  TCP 1500"), rows.end())
        << "the real server's answer is listed";

    // Typing reaches the field and filters the full list.
    PostMessageW(form.ControlHandle(controls::tserver), WM_CHAR, L'F', 1);
    PumpFor(form, 100);
    EXPECT_EQ(form.Text(controls::tserver), "F");
    EXPECT_LT(Rows(list).size(), rows.size());
    PumpFor(form, 300);
    peak = std::max(peak, ResidentBytes());
    KillTimer(nullptr, timer);
    std::printf("flood: idle %zu kB, peak %zu kB, longest gap between ticks %lu ms while flooded, %lu ms with the "
                "filtering, %zu rows\n",
                static_cast<std::size_t>(idle / 1024), static_cast<std::size_t>(peak / 1024),
                static_cast<unsigned long>(gapWhileFlooded), static_cast<unsigned long>(longestGap), rows.size());
    EXPECT_LT(peak - idle, SIZE_T{40} << 20);
    EXPECT_LT(gapWhileFlooded, 100u);
}

} // namespace
