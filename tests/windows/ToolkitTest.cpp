// The Win32 window toolkit under Wine, on a display of its own: what only
// this toolkit has (the Form contract every toolkit keeps is
// tests/toolkit/FormContractCases.h, run by FormContractTest.cpp): the real
// settings window's layout, and the toolkit's modal boxes and dialog,
// answered by a timer while they run.
#include "Error.h"
#include "platform/toolkit/Toolkit.h"
#include "FormPump.h"
#include "platform/toolkit/win32/Win32Form.h"
#include "window/Controls.h"
#include "window/Layout.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>
#include <oleacc.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tolvex::platform::ControlName;
using tolvex::platform::win32::Win32Form;
using tolvex::test::PumpForm;
namespace controls = tolvex::controls;

// ---- helpers -------------------------------------------------------------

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
        PumpForm(form_.get());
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
    PumpForm();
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
    const auto* found =
        std::find_if(std::begin(expected), std::end(expected), [dpi](const auto& e) { return e.dpi == dpi; });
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
    EXPECT_EQ(WindowText(form_->ControlHandle(controls::Button1)), L"\u5173\u95ED");                  // 关闭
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

TEST_F(WindowsToolkit, MessageBoxCarriesTheTitleAndTheGbkTextWithoutIcon) {
    MessageBoxSeen seen;
    ModalAnswer answer([&seen](HWND box) { seen = ReadAndClose(box); });
    form_->ShowMessage("\xCA\xFD\xBE\xDD\xBF\xE2\xB2\xE2\xCA\xD4\xD5\xFD\xB3\xA3"); // 数据库测试正常
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(seen.caption, L"Tolvex");
    EXPECT_TRUE(Contains(seen.texts, L"\u6570\u636E\u5E93\u6D4B\u8BD5\u6B63\u5E38")) << seen.texts.size();
    EXPECT_FALSE(seen.icon);
}

// The dialog starts in the folder of the path the field holds, with its
// name in the name box; without a folder that is there, in the profile.
TEST_F(WindowsToolkit, FileDialogStartsInTheFolderOfTheCurrentPathElseTheProfile) {
    wchar_t profile[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
    const struct {
        const char* current;
        std::wstring folder, name;
    } cases[] = {
        {"C:\\windows\\system32\\no such report.rpt", L"C:\\windows\\system32", L"no such report.rpt"},
        {"C:\\no such folder\\x.rpt", profile, L"x.rpt"},
        {"", profile, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        std::wstring folder, name;
        ModalAnswer look([&folder, &name](HWND dialog) {
            wchar_t text[MAX_PATH] = {};
            if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text)) > 0) folder = text;
            text[0] = L'\0';
            if (SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(text)) > 0) name = text;
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(form_->BrowseForFile(c.current), std::nullopt);
        ASSERT_TRUE(look.Answered());
        EXPECT_EQ(_wcsicmp(folder.c_str(), c.folder.c_str()), 0) << std::string(folder.begin(), folder.end());
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(WindowsToolkit, FileDialogGivesTheFullPathOfAFileThatNeedNotExist) {
    // A file that does not exist, in a folder that does.
    const std::wstring wanted = L"C:\\windows\\no such report.txt";
    ModalAnswer confirm([&wanted](HWND dialog) {
        HWND name = GetDlgItem(dialog, 0x047c);       // cmb13, the explorer-style file name box
        if (!name) name = GetDlgItem(dialog, 0x0480); // edt1
        SetWindowTextW(name, wanted.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(form_->BrowseForFile(""), std::optional<std::string>("C:\\windows\\no such report.txt"));
    ASSERT_TRUE(confirm.Answered());

    ModalAnswer cancel([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(form_->BrowseForFile(""), std::nullopt);
    ASSERT_TRUE(cancel.Answered());
}

// What only Windows asks of a busy window (the rest of the busy job is the
// toolkit's contract, tests/toolkit): it paints, and it answers another
// thread's message within the time-out before which Windows calls a window
// hung.
struct DuringBusy {
    static inline HWND form = nullptr;
    static inline int ticks = 0;
    static inline bool repainted = false;

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ++ticks;
        if (ticks == 3) InvalidateRect(form, nullptr, TRUE);
        if (ticks == 6) {
            RECT pending{};
            repainted = !GetUpdateRect(form, &pending, FALSE);
        }
    }
};

TEST_F(WindowsToolkit, BusyWindowPaintsAndAnswersOtherThreadsUntilTheJobEnds) {
    ShowAndActivate();
    DuringBusy::form = form_->Handle();
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &DuringBusy::Tick);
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
    EXPECT_GE(DuringBusy::ticks, 6) << "timers ran during the job";
    EXPECT_TRUE(DuringBusy::repainted) << "the window painted during the job";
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
        exitCode =
            application.Run(*form, [&] { throw tolvex::Error("Failed to create key \\Software\\Tolvex", cause); });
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
