// The Win32 window toolkit under Wine, on a display of its own: the real
// settings window's layout and keyboard handling, and the toolkit's modal
// boxes and dialog, answered by a timer while they run.
#include "Error.h"
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/win32/Win32Form.h"
#include "window/Controls.h"
#include "window/Layout.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleacc.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::platform {
// Failures name the control rather than dumping its bytes.
void PrintTo(ControlName name, std::ostream* out) { *out << name.View(); }
} // namespace tolvex::platform

namespace {

using tolvex::platform::ControlName;
using tolvex::platform::win32::Win32Form;
namespace controls = tolvex::controls;

// ---- helpers -------------------------------------------------------------

void Pump() {
    MSG message;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

// Pumps like the application's loop, the form's keyboard handling first.
void PumpForm(Win32Form& form) {
    MSG message;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (form.PreTranslate(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

// An extended key is one of the keypad's (Enter) or of the arrow block.
void PressKey(Win32Form& form, UINT key, bool extended = false) {
    const HWND target = GetFocus();
    ASSERT_NE(target, nullptr) << "no control has the focus";
    const UINT scan = MapVirtualKeyW(key, 0);
    const LPARAM flags = 1 | (scan << 16) | (extended ? 1u << 24 : 0u);
    PostMessageW(target, WM_KEYDOWN, key, flags);
    PostMessageW(target, WM_KEYUP, key, flags | (3u << 30));
    PumpForm(form);
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Answers the next modal dialog of this thread (a message box or the file
// dialog) from a timer inside its modal loop.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(HWND)> answer) {
        answer_ = std::move(answer);
        answered_ = false;
        timer_ = SetTimer(nullptr, 0, 100, &ModalAnswer::Tick);
    }
    ~ModalAnswer() { KillTimer(nullptr, timer_); }
    bool Answered() const { return answered_; }

private:
    static BOOL CALLBACK AnswerIfDialog(HWND window, LPARAM) {
        if (ClassOf(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
        answered_ = true;
        answer_(window);
        return FALSE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (!answered_) EnumThreadWindows(GetCurrentThreadId(), &ModalAnswer::AnswerIfDialog, 0);
    }
    static inline std::function<void(HWND)> answer_;
    static inline bool answered_ = false;
    UINT_PTR timer_ = 0;
};

struct MessageBoxSeen {
    std::wstring caption;
    std::vector<std::wstring> texts;
    bool icon = false;
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM data) {
    auto& seen = *reinterpret_cast<MessageBoxSeen*>(data);
    if (ClassOf(child) != L"Static" || !IsWindowVisible(child)) return TRUE;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        seen.icon = seen.icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
    } else {
        seen.texts.push_back(WindowText(child));
    }
    return TRUE;
}

MessageBoxSeen ReadAndClose(HWND box) {
    MessageBoxSeen seen;
    seen.caption = WindowText(box);
    EnumChildWindows(box, &CollectStatic, reinterpret_cast<LPARAM>(&seen));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return seen;
}

BOOL CALLBACK CloseVisibleForm(HWND candidate, LPARAM) {
    if (IsWindowVisible(candidate) && ClassOf(candidate) == L"TolvexForm") PostMessageW(candidate, WM_CLOSE, 0, 0);
    return TRUE;
}

void CALLBACK CloseFormsTick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &CloseVisibleForm, 0);
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    for (const auto& candidate : texts) {
        if (candidate == text) return true;
    }
    return false;
}

// ---- the settings window ---------------------------------------------------

class WindowsToolkit : public testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<Win32Form>(tolvex::SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex",
                                            [this](const std::exception& error) { errors_.push_back(error.what()); });
    }

    RECT InPanel(ControlName control) const {
        const HWND handle = form_->ControlHandle(control);
        RECT rect{};
        GetWindowRect(handle, &rect);
        MapWindowPoints(nullptr, GetParent(handle), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    void ShowAndActivate() {
        form_->Show();
        SetForegroundWindow(form_->Handle());
        PumpForm(*form_);
    }

    std::optional<ControlName> FocusedControl() const {
        for (const auto& control : tolvex::SettingsFormLayout().controls) {
            if (form_->ControlHandle(control.name) == GetFocus()) return control.name;
        }
        return std::nullopt;
    }

    std::unique_ptr<Win32Form> form_;
    std::vector<std::string> errors_;
};

TEST_F(WindowsToolkit, WindowHasItsPlaceSizeCaptionAndBorder) {
    const HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96) << "the layout below is for 96 pixels per inch";
    ReleaseDC(nullptr, screen);

    RECT client{}, frame{};
    GetClientRect(form_->Handle(), &client);
    GetWindowRect(form_->Handle(), &frame);
    EXPECT_EQ(client.right, 353);
    EXPECT_EQ(client.bottom, 366);
    EXPECT_EQ(frame.left, 302);
    EXPECT_EQ(frame.top, 244);
    EXPECT_EQ(WindowText(form_->Handle()), L"\u6570\u636E\u5E93\u8BBE\u5B9A"); // 数据库设定

    const LONG style = GetWindowLongW(form_->Handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "the border cannot be dragged";

    // The panel fills the client area, also when the window grows (as when
    // maximised); the controls keep their places.
    const RECT before = InPanel(controls::Button1);
    SetWindowPos(form_->Handle(), nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    RECT maximised{}, panel{};
    GetClientRect(form_->Handle(), &maximised);
    GetWindowRect(GetParent(form_->ControlHandle(controls::tserver)), &panel);
    EXPECT_GT(maximised.right, 353);
    EXPECT_EQ(panel.right - panel.left, maximised.right);
    EXPECT_EQ(panel.bottom - panel.top, maximised.bottom);
    const RECT after = InPanel(controls::Button1);
    EXPECT_TRUE(EqualRect(&before, &after));
}

// Run at another pixel density by the test registration that sets one.
TEST_F(WindowsToolkit, LayoutFollowsThePixelDensity) {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // The registration that sets a density names it, so that a setting
    // that did not take cannot pass for 96.
    if (const char* wanted = std::getenv("TOLVEX_EXPECT_DPI")) {
        ASSERT_EQ(dpi, std::atoi(wanted));
    }
    // The font grows with the density; positions with the text height, which
    // is 13 pixels at 96 pixels per inch: 16 at 120, 20 at 144.
    const struct {
        int dpi, fontHeight, textHeight;
    } expected[] = {{96, -11, 13}, {120, -14, 16}, {144, -17, 20}, {192, -22, 26}};
    const auto* found = std::find_if(std::begin(expected), std::end(expected), [dpi](const auto& e) { return e.dpi == dpi; });
    ASSERT_NE(found, std::end(expected)) << "no expectation for " << dpi << " pixels per inch";
    const auto scaled = [found](int value) { return MulDiv(value, found->textHeight, 13); };

    RECT client{}, frame{};
    GetClientRect(form_->Handle(), &client);
    GetWindowRect(form_->Handle(), &frame);
    EXPECT_EQ(client.right, scaled(353));
    EXPECT_EQ(client.bottom, scaled(366));
    // The laid-out place where the window fits in the monitor's work area;
    // else moved by the least that fits it, its title bar never off it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(form_->Handle(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const auto placed = [](int laidOut, int size, int areaStart, int areaEnd, int at, const char* axis) {
        if (laidOut >= areaStart && laidOut + size <= areaEnd) {
            EXPECT_EQ(at, laidOut) << axis << ": fits at its place";
        } else if (size <= areaEnd - areaStart) {
            EXPECT_EQ(at + size, areaEnd) << axis << ": moved back just inside";
        } else {
            EXPECT_EQ(at, areaStart) << axis << ": larger than the area, against its start";
        }
    };
    placed(scaled(302), width, work.left, work.right, frame.left, "x");
    placed(scaled(244), height, work.top, work.bottom, frame.top, "y");
    if (dpi == 96) {
        EXPECT_EQ(frame.left, 302);
        EXPECT_EQ(frame.top, 244);
    }
    if (dpi == 192) {
        EXPECT_LT(frame.left, scaled(302)) << "moved: at 192 pixels per inch it does not fit the test's screen";
    }
    const RECT memo = InPanel(controls::Memo1);
    EXPECT_EQ(memo.left, scaled(24));
    EXPECT_EQ(memo.top, scaled(272));
    EXPECT_EQ(memo.right - memo.left, scaled(313));

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form_->ControlHandle(controls::tserver), WM_GETFONT, 0, 0)),
               sizeof font, &font);
    EXPECT_EQ(font.lfHeight, found->fontHeight);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
}

TEST_F(WindowsToolkit, ControlsSitWhereTheLayoutPutsThem) {
    for (const auto& control : tolvex::SettingsFormLayout().controls) {
        const RECT rect = InPanel(control.name);
        EXPECT_EQ(rect.left, control.left) << control.name.View();
        EXPECT_EQ(rect.top, control.top) << control.name.View();
        EXPECT_EQ(rect.right - rect.left, control.width) << control.name.View();
        EXPECT_EQ(rect.bottom - rect.top, control.height) << control.name.View();
    }
    // The password shows one '#' per character; other fields show their text.
    EXPECT_EQ(SendMessageW(form_->ControlHandle(controls::tpass), EM_GETPASSWORDCHAR, 0, 0), L'#');
    EXPECT_EQ(SendMessageW(form_->ControlHandle(controls::tserver), EM_GETPASSWORDCHAR, 0, 0), 0);
    // Labels and buttons carry the GBK texts of the table.
    EXPECT_EQ(WindowText(form_->ControlHandle(controls::Button1)), L"\u5173\u95ED");            // 关闭
    EXPECT_EQ(WindowText(form_->ControlHandle(controls::Label5)), L"\u670D\u52A1\u5668\u540D\uFF1A"); // 服务器名：
}

// Screen readers name a field after the label just before it: the
// accessibility layer's own answer, and the order it reads it from.
TEST_F(WindowsToolkit, EachFieldIsNamedByItsLabel) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const struct {
        ControlName field;
        ControlName label;
        const wchar_t* name;
    } fields[] = {
        {controls::tserver, controls::Label5, L"\u670D\u52A1\u5668\u540D\uFF1A"}, // 服务器名：
        {controls::tdate, controls::Label6, L"\u6570\u636E\u5E93\u540D\uFF1A"},   // 数据库名：
        {controls::tsa, controls::Label7, L"\u767B\u9646\u8D26\u53F7\uFF1A"},     // 登陆账号：
        {controls::tpass, controls::Label8, L"\u767B\u9646\u5BC6\u7801\uFF1A"},   // 登陆密码：
        {controls::treport, controls::Label1, L"\u62A5\u8868\u8DEF\u5F84\uFF1A"}, // 报表路径：
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field.View());
        EXPECT_EQ(GetWindow(form_->ControlHandle(f.field), GW_HWNDPREV), form_->ControlHandle(f.label));
        IAccessible* accessible = nullptr;
        // __uuidof: the import library's IID_IAccessible is not a GUID the
        // system's oleacc exports.
        const HRESULT made = AccessibleObjectFromWindow(form_->ControlHandle(f.field), static_cast<DWORD>(OBJID_CLIENT),
                                                        __uuidof(IAccessible), reinterpret_cast<void**>(&accessible));
        ASSERT_TRUE(SUCCEEDED(made) && accessible) << std::hex << made;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
        EXPECT_EQ(std::wstring(name ? name : L""), f.name);
        SysFreeString(name);
        accessible->Release();
    }
    CoUninitialize();
}

TEST_F(WindowsToolkit, HelpTextIsReadOnlyBorderlessOnDarkGrey) {
    const HWND memo = form_->ControlHandle(controls::Memo1);
    EXPECT_NE(GetWindowLongW(memo, GWL_STYLE) & ES_READONLY, 0);
    EXPECT_EQ(GetWindowLongW(memo, GWL_STYLE) & WS_BORDER, 0);
    EXPECT_EQ(GetWindowLongW(memo, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0);
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 4);
    EXPECT_EQ(form_->Text(controls::Memo1), tolvex::SettingsFormLayout().controls.back().text);

    ShowAndActivate();
    RedrawWindow(form_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const HDC dc = GetDC(memo);
    EXPECT_EQ(GetPixel(dc, 300, 60), RGB(128, 128, 128)); // right of the text, bottom line
    ReleaseDC(memo, dc);

    // The logo keeps its transparent corners on the button face.
    const HWND image = form_->ControlHandle(controls::Image1);
    const HDC imageDc = GetDC(image);
    EXPECT_EQ(GetPixel(imageDc, 0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_NE(GetPixel(imageDc, 52, 20), GetSysColor(COLOR_BTNFACE)) << "no picture drawn";
    ReleaseDC(image, imageDc);
}

TEST_F(WindowsToolkit, TextsCrossTheEdgeInTheAnsiCodePage) {
    const std::string server = "\xB7\xFE\xCE\xF1\xC6\xF7 01"; // GBK
    form_->SetText(controls::tserver, server);
    EXPECT_EQ(WindowText(form_->ControlHandle(controls::tserver)), L"\u670D\u52A1\u5668 01");
    EXPECT_EQ(form_->Text(controls::tserver), server);

    // Typed text the code page lacks is refused, not turned into '?'.
    SetWindowTextW(form_->ControlHandle(controls::treport), L"C:\\\uAC00.txt");
    EXPECT_THROW(form_->Text(controls::treport), tolvex::Error);

    EXPECT_THROW(form_->Text(ControlName{"NoSuchControl"}), tolvex::Error);
    EXPECT_THROW(form_->OnClick(controls::tserver, [] {}), tolvex::Error);
}

TEST_F(WindowsToolkit, RadioButtonsExcludeEachOtherAndOnlyTheCheckedOneIsATabStop) {
    const auto tabStop = [this](ControlName name) {
        return (GetWindowLongW(form_->ControlHandle(name), GWL_STYLE) & WS_TABSTOP) != 0;
    };
    EXPECT_TRUE(form_->Checked(controls::R1));
    EXPECT_FALSE(form_->Checked(controls::R2));
    EXPECT_TRUE(tabStop(controls::R1));
    EXPECT_FALSE(tabStop(controls::R2));

    SendMessageW(form_->ControlHandle(controls::R2), BM_CLICK, 0, 0);
    EXPECT_FALSE(form_->Checked(controls::R1));
    EXPECT_TRUE(form_->Checked(controls::R2));
    EXPECT_FALSE(tabStop(controls::R1));
    EXPECT_TRUE(tabStop(controls::R2));
    EXPECT_FALSE(form_->Checked(controls::Button1));
}

TEST_F(WindowsToolkit, TabWalksTheTableOrderFromTheServerField) {
    ShowAndActivate();
    ASSERT_EQ(FocusedControl(), controls::tserver);
    const std::vector<std::optional<ControlName>> expected = {controls::tdate,   controls::tsa,     controls::tpass,   controls::treport, controls::R1,   controls::BitBtn1,
                                               controls::BitBtn2, controls::Button2, controls::Button1, controls::Memo1,   controls::tserver};
    std::vector<std::optional<ControlName>> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        PressKey(*form_, VK_TAB);
        visited.push_back(FocusedControl());
    }
    EXPECT_EQ(visited, expected);

    // Once R2 is checked, Tab visits R2 in R1's place; disabled Save is skipped.
    SendMessageW(form_->ControlHandle(controls::R2), BM_CLICK, 0, 0);
    form_->SetEnabled(controls::BitBtn2, false);
    EXPECT_FALSE(form_->Enabled(controls::BitBtn2));
    SetFocus(form_->ControlHandle(controls::treport));
    PressKey(*form_, VK_TAB);
    EXPECT_EQ(FocusedControl(), controls::R2);
    PressKey(*form_, VK_TAB);
    PressKey(*form_, VK_TAB);
    EXPECT_EQ(FocusedControl(), controls::Button2);
}

// Enter of the main block and of the keypad alike.
TEST_F(WindowsToolkit, OnlyAFocusedButtonAnswersEnterAndNothingAnswersEscape) {
    std::vector<ControlName> clicked;
    for (const ControlName button : {controls::Button1, controls::Button2, controls::BitBtn1, controls::BitBtn2}) {
        form_->OnClick(button, [&clicked, button] { clicked.push_back(button); });
    }
    ShowAndActivate();
    form_->SetText(controls::tserver, "db01");

    for (const bool keypad : {false, true}) {
        SCOPED_TRACE(keypad ? "keypad Enter" : "Enter");
        clicked.clear();
        for (const ControlName control : {controls::tserver, controls::tpass, controls::R1, controls::Memo1}) {
            SetFocus(form_->ControlHandle(control));
            PressKey(*form_, VK_RETURN, keypad);
            PressKey(*form_, VK_ESCAPE);
            EXPECT_EQ(FocusedControl(), control);
        }
        EXPECT_TRUE(clicked.empty()) << "clicked " << clicked.front().View();
        EXPECT_EQ(form_->Text(controls::tserver), "db01");
        EXPECT_TRUE(IsWindow(form_->Handle()));

        SetFocus(form_->ControlHandle(controls::Button1));
        PressKey(*form_, VK_RETURN, keypad);
        PressKey(*form_, VK_ESCAPE);
        EXPECT_EQ(clicked, std::vector<ControlName>{controls::Button1});
    }
}

// The arrow keys move the focus to the other radio button and check it,
// round the end of the group in either direction.
TEST_F(WindowsToolkit, ArrowKeysMoveTheChoiceBetweenTheRadioButtons) {
    const struct {
        ControlName from;
        UINT key;
        ControlName to;
    } moves[] = {
        {controls::R1, VK_RIGHT, controls::R2}, {controls::R1, VK_DOWN, controls::R2},
        {controls::R2, VK_LEFT, controls::R1},  {controls::R2, VK_UP, controls::R1},
        {controls::R2, VK_RIGHT, controls::R1}, {controls::R2, VK_DOWN, controls::R1},
        {controls::R1, VK_LEFT, controls::R2},  {controls::R1, VK_UP, controls::R2},
    };
    ShowAndActivate();
    for (const auto& move : moves) {
        SCOPED_TRACE(std::string(move.from.View()) + " key " + std::to_string(move.key));
        SendMessageW(form_->ControlHandle(move.from), BM_CLICK, 0, 0);
        SetFocus(form_->ControlHandle(move.from));
        ASSERT_TRUE(form_->Checked(move.from));
        PressKey(*form_, move.key, true);
        EXPECT_EQ(FocusedControl(), move.to);
        EXPECT_TRUE(form_->Checked(move.to));
        EXPECT_FALSE(form_->Checked(move.from));
    }
    // Tab now reaches the button the keys checked, in the group's place.
    SetFocus(form_->ControlHandle(controls::treport));
    PressKey(*form_, VK_TAB);
    EXPECT_EQ(FocusedControl(), controls::R2);
}

TEST_F(WindowsToolkit, ClickHandlersRunThroughTheErrorHandler) {
    int runs = 0;
    form_->OnClick(controls::BitBtn1, [&runs] {
        ++runs;
        throw tolvex::Error("Failed to set data for 'server'");
    });
    SendMessageW(form_->ControlHandle(controls::BitBtn1), BM_CLICK, 0, 0);
    SendMessageW(form_->ControlHandle(controls::BitBtn1), BM_CLICK, 0, 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(errors_, (std::vector<std::string>(2, "Failed to set data for 'server'")));

    // A disabled button is not clicked.
    form_->SetEnabled(controls::BitBtn1, false);
    SendMessageW(form_->ControlHandle(controls::BitBtn1), BM_CLICK, 0, 0);
    EXPECT_EQ(runs, 2);
}

TEST_F(WindowsToolkit, MessageBoxCarriesTheTitleAndTheGbkTextWithoutIcon) {
    MessageBoxSeen seen;
    ModalAnswer answer([&seen](HWND box) { seen = ReadAndClose(box); });
    form_->ShowMessage("\xCA\xFD\xBE\xDD\xBF\xE2\xB2\xE2\xCA\xD4\xD5\xFD\xB3\xA3"); // 数据库测试正常
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(seen.caption, L"Tolvex");
    EXPECT_TRUE(Contains(seen.texts, L"\u6570\u636E\u5E93\u6D4B\u8BD5\u6B63\u5E38")) << seen.texts.size();
    EXPECT_FALSE(seen.icon);
}

TEST_F(WindowsToolkit, FileDialogGivesTheFullPathOfAFileThatNeedNotExist) {
    // A file that does not exist, in a folder that does.
    const std::wstring wanted = L"C:\\windows\\no such report.txt";
    ModalAnswer confirm([&wanted](HWND dialog) {
        HWND name = GetDlgItem(dialog, 0x047c); // cmb13, the explorer-style file name box
        if (!name) name = GetDlgItem(dialog, 0x0480); // edt1
        SetWindowTextW(name, wanted.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(form_->BrowseForFile(), std::optional<std::string>("C:\\windows\\no such report.txt"));
    ASSERT_TRUE(confirm.Answered());

    ModalAnswer cancel([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(form_->BrowseForFile(), std::nullopt);
    ASSERT_TRUE(cancel.Answered());
}

TEST_F(WindowsToolkit, DisablingTheFocusedButtonMovesTheFocusOn) {
    ShowAndActivate();
    SetFocus(form_->ControlHandle(controls::BitBtn2));
    form_->SetEnabled(controls::BitBtn2, false);
    EXPECT_EQ(FocusedControl(), controls::Button2);
}

// What a timer sees and does while the form runs a busy job.
struct DuringBusy {
    static inline HWND form = nullptr;
    static inline HWND field = nullptr;
    static inline HWND closeButton = nullptr;
    static inline int ticks = 0;
    static inline bool waitCursor = false;
    static inline bool repainted = false;

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ++ticks;
        if (ticks == 3) {
            waitCursor = GetCursor() == LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)); // IDC_WAIT
            InvalidateRect(form, nullptr, TRUE);
            // Keys into a field, a click on 关闭, the title bar's close box,
            // and a close from outside, both sent and from the system menu.
            PostMessageW(field, WM_KEYDOWN, 'Z', 1);
            PostMessageW(field, WM_CHAR, L'z', 1);
            PostMessageW(field, WM_KEYUP, 'Z', 1 | (3u << 30));
            PostMessageW(closeButton, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            PostMessageW(closeButton, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
            PostMessageW(form, WM_NCLBUTTONDOWN, HTCLOSE, 0);
            PostMessageW(form, WM_NCLBUTTONUP, HTCLOSE, 0);
            PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
            SendMessageW(form, WM_CLOSE, 0, 0);
        }
        if (ticks == 6) {
            RECT pending{};
            repainted = !GetUpdateRect(form, &pending, FALSE);
        }
    }
};

TEST_F(WindowsToolkit, BusyWindowPaintsRunsTimersAndDropsInputUntilTheJobEnds) {
    ShowAndActivate();
    int clicks = 0;
    form_->OnClick(controls::Button1, [&clicks] { ++clicks; });
    form_->SetText(controls::tdate, "master");
    DuringBusy::form = form_->Handle();
    DuringBusy::field = form_->ControlHandle(controls::tdate);
    DuringBusy::closeButton = form_->ControlHandle(controls::Button1);
    RECT field{};
    GetWindowRect(DuringBusy::field, &field);
    SetCursorPos((field.left + field.right) / 2, (field.top + field.bottom) / 2);
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &DuringBusy::Tick);
    // What Windows does before it calls a window hung: a message from
    // another thread that must be answered within the time-out.
    bool answered = false;
    std::thread other([&answered, window = form_->Handle()] {
        Sleep(500);
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 700, &result) != 0;
    });
    form_->RunBusy([] { Sleep(1500); });
    other.join();
    KillTimer(nullptr, timer);
    EXPECT_TRUE(answered) << "the window answered another thread during the job";
    EXPECT_NE(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32514))) << "the field's own cursor again";
    const int ticks = DuringBusy::ticks;
    PumpForm(*form_); // anything kept back rather than dropped would arrive now

    EXPECT_GE(ticks, 6) << "timers ran during the job";
    EXPECT_TRUE(DuringBusy::waitCursor);
    EXPECT_TRUE(DuringBusy::repainted) << "the window painted during the job";
    EXPECT_EQ(form_->Text(controls::tdate), "master");
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(IsWindow(form_->Handle()) && IsWindowVisible(form_->Handle())) << "no close went through";

    // Afterwards: what the job raised comes out, and the window works again.
    EXPECT_THROW(form_->RunBusy([] { throw tolvex::Error("driver failed"); }), tolvex::Error);
    SendMessageW(form_->ControlHandle(controls::Button1), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
}

// ---- the application -------------------------------------------------------

// What `run` writes to the standard error stream.
std::string StandardErrorOf(const std::function<void()>& run) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "err", 0, path);
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    FILE* file = std::fopen(path, "w+b");
    _dup2(_fileno(file), _fileno(stderr));
    run();
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
    std::string written;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) written += static_cast<char>(c);
    std::fclose(file);
    DeleteFileA(path);
    return written;
}

TEST(WindowsApplication, ErrorBeforeTheWindowShowsThenTheWindowRunsUntilClosed) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    tolvex::platform::Application application(argc, argv);
    EXPECT_EQ(application.Title(), "test_windows_toolkit"); // first character as it is
    auto form = application.CreateForm(tolvex::SettingsFormLayout());
    const HWND window = dynamic_cast<Win32Form&>(*form).Handle();

    MessageBoxSeen seen;
    bool windowVisibleDuringError = true;
    ModalAnswer answer([&](HWND box) {
        windowVisibleDuringError = IsWindowVisible(window) != FALSE;
        seen = ReadAndClose(box);
    });
    int exitCode = -1;
    const std::string cause = "HKEY_CURRENT_USER\\Software\\Tolvex: Access is denied.";
    const std::string written = StandardErrorOf([&] {
        // Close once the loop runs.
        const UINT_PTR timer = SetTimer(nullptr, 0, 300, &CloseFormsTick);
        exitCode = application.Run(*form, [&] { throw tolvex::Error("Failed to create key \\Software\\Tolvex", cause); });
        KillTimer(nullptr, timer);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(written, "tolvex: " + cause + "\n") << "the cause, for whoever looks after the machine";
    ASSERT_TRUE(answer.Answered());
    EXPECT_FALSE(windowVisibleDuringError);
    EXPECT_EQ(seen.caption, L"test_windows_toolkit");
    EXPECT_TRUE(Contains(seen.texts, L"Failed to create key \\Software\\Tolvex."));
    EXPECT_TRUE(seen.icon) << "the general error handler shows a stop icon";
    EXPECT_FALSE(IsWindow(window));
}

} // namespace
