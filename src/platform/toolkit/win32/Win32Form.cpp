#include "platform/toolkit/win32/Win32Form.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/toolkit/Placement.h"
#include "platform/toolkit/win32/Win32FormInternals.h"
#include "platform/toolkit/win32/Win32SuggestionList.h"
#include "platform/toolkit/win32/WideText.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace tolvex::platform::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"TolvexForm";
constexpr wchar_t kPanelClass[] = L"TolvexPanel";
constexpr int kFirstControlId = 1000; // clear of IDOK and IDCANCEL

constexpr UINT kGbkCodepage = 936;

// Registered once, by the first form, for the rest of the process: forms may
// live side by side.
void RegisterClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC panelProc) {
    struct Classes {
        ScopedIcon icon, smallIcon; // first, so that they outlive the classes
        ScopedWindowClass form, panel;
    };
    static const Classes classes = [=] {
        Classes made;
        made.icon.Reset(
            static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));
        made.smallIcon.Reset(
            static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), 0)));
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = formProc;
        form.hInstance = instance;
        form.hIcon = made.icon;
        form.hIconSm = made.smallIcon;
        form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.lpszClassName = kFormClass;
        WNDCLASSEXW panel = form;
        panel.lpfnWndProc = panelProc;
        panel.style = CS_HREDRAW | CS_VREDRAW; // the bevel follows the panel's edges
        panel.hIcon = panel.hIconSm = nullptr;
        panel.lpszClassName = kPanelClass;
        made.form = ScopedWindowClass(form);
        made.panel = ScopedWindowClass(panel);
        return made;
    }();
    if (!classes.form || !classes.panel) throw Error("The window classes cannot be registered");
}

// A picture for GdiAlphaBlend: a 32-bit picture's colours multiplied by its
// alpha. One whose alpha is zero throughout was saved without alpha and is
// opaque.
void PremultiplyAlpha(HBITMAP bitmap) {
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a bitmap that has one; a device-dependent
    // bitmap returns a smaller size and is left as it is, as is a picture of another depth.
    if (GetObjectW(bitmap, sizeof section, &section) != sizeof section || section.dsBm.bmBitsPixel != 32 ||
        !section.dsBm.bmBits) {
        return;
    }
    auto* pixels = static_cast<BYTE*>(section.dsBm.bmBits);
    // Rows of 32-bit pixels need no padding, so the picture is one unbroken run of width times
    // height pixels, whichever way up it is stored.
    const std::size_t count = static_cast<std::size_t>(section.dsBm.bmWidth) * std::abs(section.dsBm.bmHeight);
    bool anyAlpha = false;
    for (std::size_t i = 0; i < count && !anyAlpha; ++i) anyAlpha = pixels[4 * i + 3] != 0;
    for (std::size_t i = 0; i < count; ++i) {
        BYTE* pixel = pixels + 4 * i;
        if (!anyAlpha) {
            pixel[3] = 255;
            continue;
        }
        // The product is computed as int, so it does not overflow a byte: colour 200 at alpha 128
        // becomes 25600 / 255 = 100. Running this twice on one bitmap would darken it.
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<BYTE>(pixel[c] * pixel[3] / 255);
    }
}

} // namespace

bool IsPushButton(ControlKind kind) { return kind == ControlKind::Button || kind == ControlKind::BitButton; }

// Converts in two calls: the first measures, the second fills a string of that length. The byte
// count is passed explicitly, so the text needs no terminator and the result does not include one.
std::wstring FromGbk(std::string_view text) {
    // MultiByteToWideChar treats a length of zero as an error.
    if (text.empty()) return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw Error("The text is too long to convert");
    const int length = MultiByteToWideChar(kGbkCodepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed measurement gives 0 and therefore an empty string, not an exception.
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(kGbkCodepage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

Win32Form::Win32Form(const FormSpec& layout, HINSTANCE instance, std::wstring title, ErrorHandler onError)
    : title_(std::move(title)),
      onError_(std::move(onError)) {
    RegisterClasses(instance, &Win32Form::FormProc, &Win32Form::PanelProc);

    const int dpi = [] {
        const ScopedScreenDc screen(GetDC(nullptr));
        return screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    }();
    textHeight_ = LayoutTextHeight(dpi);
    const auto scaled = [this](int value) { return ScaleToTextHeight(value, textHeight_); };

    LOGFONTW logFont{};
    logFont.lfHeight = MulDiv(layout.fontHeight, dpi, 96);
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = DEFAULT_CHARSET;
    const std::wstring face = FromGbk(layout.fontName);
    face.copy(logFont.lfFaceName, LF_FACESIZE - 1);
    font_.Reset(CreateFontIndirectW(&logFont));

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
    const DWORD exStyle = 0;
    RECT frame{0, 0, scaled(layout.clientWidth), scaled(layout.clientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // At a high density the laid-out place may put part of the window
    // off the screen; then it moves by the least that brings it back
    // into the work area of the monitor it is laid out on.
    ScreenPoint place{scaled(layout.left), scaled(layout.top)};
    const RECT laidOut{place.x, place.y, place.x + width, place.y + height};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromRect(&laidOut, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        place = PlaceOnScreen({place.x, place.y, width, height},
                              {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }
    window_.Reset(CreateWindowExW(exStyle, kFormClass, FromGbk(layout.caption).c_str(), style, place.x, place.y, width,
                                  height, nullptr, nullptr, instance, this));
    if (!window_) throw Error("The window cannot be created (error " + std::to_string(GetLastError()) + ")");

    // The panel is a control parent, so that the dialog manager's keyboard
    // handling reaches the controls inside it.
    RECT client{};
    GetClientRect(window_, &client);
    panel_ = CreateWindowExW(WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT, kPanelClass, L"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right, client.bottom, window_,
                             nullptr, instance, this);
    if (!panel_) throw Error("The window cannot be created (error " + std::to_string(GetLastError()) + ")");

    CreateControls(layout, instance);
}

Win32Form::~Win32Form() = default;

void Win32Form::CreateControls(const FormSpec& spec, HINSTANCE instance) {
    const auto scaled = [this](int value) { return ScaleToTextHeight(value, textHeight_); };

    // Creation order is the order of Tab: controls in tab order first, the
    // ones never reached by Tab after them. A label goes just before the
    // field it names: screen readers name a field after the label before it,
    // and Tab passes over labels.
    std::vector<const ControlSpec*> sorted;
    for (const ControlSpec& control : spec.controls) sorted.push_back(&control);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ControlSpec* a, const ControlSpec* b) {
        const int ta = a->tabOrder < 0 ? INT_MAX : a->tabOrder;
        const int tb = b->tabOrder < 0 ? INT_MAX : b->tabOrder;
        return ta < tb;
    });
    std::vector<const ControlSpec*> order;
    for (const ControlSpec* control : sorted) {
        if (control->buddy) continue;
        for (const ControlSpec& label : spec.controls) {
            if (label.buddy == control->name) order.push_back(&label);
        }
        order.push_back(control);
    }
    for (const ControlSpec* control : sorted) {
        const bool placed = std::find(order.begin(), order.end(), control) != order.end();
        if (!placed) order.push_back(control); // a label whose field is not in the window
    }

    controls_.reserve(order.size());
    bool previousWasRadio = false;
    for (const ControlSpec* item : order) {
        const ControlSpec& wanted = *item;
        Control control;
        control.name = std::string(wanted.name.View());
        control.kind = wanted.kind;
        control.id = kFirstControlId + static_cast<int>(controls_.size());
        control.hasBackground = wanted.hasBackground;
        control.background = RGB(wanted.background.red, wanted.background.green, wanted.background.blue);

        const wchar_t* className = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        std::wstring text = FromGbk(wanted.text);
        const bool tabStop = wanted.tabOrder >= 0;
        // Every control reached by Tab starts a group of its own, except a
        // radio button following another: they form one group, in which the
        // arrow keys move and only the checked one is a tab stop.
        const bool continuesGroup = wanted.kind == ControlKind::RadioButton && previousWasRadio;
        if (tabStop && !continuesGroup) style |= WS_GROUP;
        if (tabStop && wanted.kind != ControlKind::RadioButton) style |= WS_TABSTOP;

        switch (wanted.kind) {
        case ControlKind::Label: style |= SS_LEFT; break;
        case ControlKind::Edit:
            className = L"EDIT";
            exStyle |= WS_EX_CLIENTEDGE;
            style |= ES_LEFT | ES_AUTOHSCROLL;
            if (wanted.password) style |= ES_PASSWORD;
            if (wanted.readOnly) style |= ES_READONLY;
            break;
        case ControlKind::Button:
        case ControlKind::BitButton:
            // Never BS_DEFPUSHBUTTON: the window has no default button.
            className = L"BUTTON";
            style |= BS_PUSHBUTTON;
            break;
        case ControlKind::RadioButton:
            className = L"BUTTON";
            style |= BS_AUTORADIOBUTTON;
            break;
        case ControlKind::Memo:
            className = L"EDIT";
            style |= ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL;
            if (wanted.readOnly) style |= ES_READONLY;
            if (!wanted.borderless) exStyle |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Image:
            style |= SS_OWNERDRAW;
            text.clear();
            break;
        }
        previousWasRadio = wanted.kind == ControlKind::RadioButton;

        control.handle = CreateWindowExW(exStyle, className, text.c_str(), style, scaled(wanted.left),
                                         scaled(wanted.top), scaled(wanted.width), scaled(wanted.height), panel_,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
        if (!control.handle) {
            throw Error("The control " + control.name + " cannot be created (error " + std::to_string(GetLastError()) +
                        ")");
        }
        SendMessageW(control.handle, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);

        switch (wanted.kind) {
        case ControlKind::Edit:
        case ControlKind::Memo:
            SendMessageW(control.handle, EM_SETLIMITTEXT, 0, 0); // no length limit
            if (wanted.password) SendMessageW(control.handle, EM_SETPASSWORDCHAR, L'#', 0);
            if (wanted.kind == ControlKind::Memo) SetWindowSubclass(control.handle, &Win32Form::MemoProc, 1, 0);
            break;
        case ControlKind::RadioButton:
            SendMessageW(control.handle, BM_SETCHECK, wanted.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::Image: {
            const std::wstring resource = FromGbk(wanted.text);
            control.picture.Reset(
                static_cast<HBITMAP>(LoadImageW(instance, resource.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
            if (control.picture) PremultiplyAlpha(control.picture);
            break;
        }
        default: break;
        }
        if (control.hasBackground) control.backgroundBrush.Reset(CreateSolidBrush(control.background));
        if (tabStop && !lastFocus_) lastFocus_ = control.handle; // focus starts in the first field
        controls_.push_back(std::move(control));
    }
    UpdateRadioTabStops();
}

// Takes the checked state from the buttons themselves, so it has to run again after that state
// changes. Only the WS_TABSTOP bit is altered; the other style bits are written back as read.
void Win32Form::UpdateRadioTabStops() {
    for (const Control& control : controls_) {
        if (control.kind != ControlKind::RadioButton) continue;
        const bool checked = SendMessageW(control.handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
        LONG_PTR style = GetWindowLongPtrW(control.handle, GWL_STYLE);
        style = checked ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
        SetWindowLongPtrW(control.handle, GWL_STYLE, style);
    }
}

HWND Win32Form::ControlHandle(ControlName name) const { return Find(name).handle; }

// Throws on an unknown name, so callers use the result without a check. With duplicate names the
// first control created is found.
Win32Form::Control& Win32Form::Find(ControlName name) {
    const auto found = std::find_if(controls_.begin(), controls_.end(),
                                    [name](const Control& control) { return control.name == name.View(); });
    if (found == controls_.end()) throw Error("No control named " + std::string(name.View()));
    return *found;
}

const Win32Form::Control& Win32Form::Find(ControlName name) const { return const_cast<Win32Form*>(this)->Find(name); }

// Unlike Find, gives null for an unknown id, as FindByHandle does for a handle, so callers must
// check the result.
Win32Form::Control* Win32Form::FindById(int id) {
    for (Control& control : controls_) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

Win32Form::Control* Win32Form::FindByHandle(HWND handle) {
    for (Control& control : controls_) {
        if (control.handle == handle) return &control;
    }
    return nullptr;
}

std::string Win32Form::Text(ControlName control) const {
    const HWND handle = Find(control).handle;
    // One more than the length leaves room for the terminator. The count copied then sets the
    // final size: \"abc\" takes a buffer of 4 and ends as 3 characters.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(handle, text.data(), static_cast<int>(text.size()))));
    return platform::Utf16ToAnsi(Utf16(text));
}

void Win32Form::SetText(ControlName control, std::string_view text) {
    // The text is passed as a terminated string, so anything after a null character in it is not
    // shown.
    SetWindowTextW(Find(control).handle, Wide(platform::AnsiToUtf16(text)).c_str());
}

bool Win32Form::Checked(ControlName control) const {
    const Control& found = Find(control);
    // A control of another kind counts as not checked; it raises no error.
    return found.kind == ControlKind::RadioButton && SendMessageW(found.handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Win32Form::Enabled(ControlName control) const { return IsWindowEnabled(Find(control).handle) != FALSE; }

void Win32Form::SetEnabled(ControlName control, bool enabled) {
    const HWND handle = Find(control).handle;
    // A disabled control cannot keep the keyboard focus; it moves on to the
    // next control in tab order instead of leaving the window without one.
    if (!enabled && GetFocus() == handle) {
        // GetNextDlgTabItem can come back to the same control when there is no other to go to, in
        // which case the focus is not moved. This has to happen before EnableWindow, while the
        // control still holds the focus.
        if (const HWND next = GetNextDlgTabItem(window_, handle, FALSE); next && next != handle) SetFocus(next);
    }
    // Also needed when the control does not have the focus now, for instance before Show, which
    // would otherwise give the focus to a disabled control.
    if (!enabled && lastFocus_ == handle) lastFocus_ = GetNextDlgTabItem(window_, handle, FALSE);
    EnableWindow(handle, enabled ? TRUE : FALSE);
}

void Win32Form::OnClick(ControlName control, std::function<void()> handler) {
    Control& found = Find(control);
    // Rejects other kinds at once, so that a handler is not stored on a control that cannot be
    // clicked. A second call for the same control replaces the first handler.
    if (!IsPushButton(found.kind) && found.kind != ControlKind::RadioButton) {
        throw Error("Control " + found.name + " cannot be clicked");
    }
    found.onClick = std::move(handler);
}

void Win32Form::OnSuggest(ControlName control, std::function<std::unique_ptr<SuggestionFeed>()> open) {
    Control& found = Find(control);
    if (found.kind != ControlKind::Edit) throw Error("Control " + found.name + " has no list");
    // The form owns the list, whose guard captures `this`, so the list must not outlive the form.
    // The opener is handed over here and not called.
    lists_.push_back(std::make_unique<Win32SuggestionList>(
        found.handle, std::move(open), [this](const std::function<void()>& handler) { RunGuarded(handler); }));
}

void Win32Form::Close() {
    // Posted: the click handler that asks for it returns before the window
    // and its controls go away.
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32Form::ShowMessage(std::string_view text) {
    // The text is read as GBK here, unlike SetText, which takes ANSI bytes. The call returns when
    // the user has closed the box.
    MessageBoxW(window_, FromGbk(text).c_str(), title_.c_str(), MB_OK);
}

std::optional<std::string> Win32Form::BrowseForFile(std::string_view current) {
    // In the folder of the path the field holds, its name ready to
    // confirm; without one, or where that folder is gone, in the operator's
    // profile folder.
    const std::wstring path = Wide(platform::AnsiToUtf16(current));
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\'; // a drive's root
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder.assign(MAX_PATH, L'\0');
        folder.resize(GetEnvironmentVariableW(L"USERPROFILE", folder.data(), MAX_PATH));
        if (folder.size() >= MAX_PATH) folder.clear();
    }
    std::wstring file(32768, L'\0');
    name.copy(file.data(), std::min(name.size(), file.size() - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    // No filter or title; the file need not exist.
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
    if (!GetOpenFileNameW(&dialog)) {
        if (const DWORD error = CommDlgExtendedError(); error != 0) {
            throw Error("The file dialog cannot be shown (error " + std::to_string(error) + ")");
        }
        return std::nullopt; // cancelled
    }
    file.resize(file.find(L'\0'));
    return platform::Utf16ToAnsi(Utf16(file));
}

void Win32Form::Show() {
    ShowWindow(window_, SW_SHOWNORMAL);
    // Paints the window at once instead of when the message loop gets to it.
    UpdateWindow(window_);
    if (lastFocus_) SetFocus(lastFocus_);
}

void Win32Form::DrawPicture(const DRAWITEMSTRUCT& item) const {
    // Painted first: it shows through the transparent parts of a picture and is all that appears
    // when there is none.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const Control* control = nullptr;
    for (const Control& candidate : controls_) {
        if (candidate.handle == item.hwndItem) control = &candidate;
    }
    if (!control || !control->picture) return;
    BITMAP bitmap{};
    GetObjectW(control->picture, sizeof bitmap, &bitmap);
    // The bitmap has to be selected into a memory context to serve as a source. It is stretched to
    // the control's rectangle, so the picture scales with the layout whatever its own size.
    const ScopedMemoryDc source(CreateCompatibleDC(item.hDC));
    const HGDIOBJ old = SelectObject(source, control->picture);
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    if (bitmap.bmBitsPixel == 32) {
        // A constant alpha of 255 leaves the blending to each pixel's own alpha. AC_SRC_ALPHA
        // expects colours already multiplied, as PremultiplyAlpha left them: 100 at alpha 128 over
        // a background of 240 gives 100 + 240 * 127 / 255, about 220.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // gdi32's own blend: AlphaBlend is msimg32's, a DLL that Windows
        // would look for beside the executable first.
        GdiAlphaBlend(item.hDC, item.rcItem.left, item.rcItem.top, width, height, source, 0, 0, bitmap.bmWidth,
                      bitmap.bmHeight, blend);
    } else {
        // HALFTONE averages pixels when the picture shrinks, where the default mode would combine
        // or drop them.
        SetStretchBltMode(item.hDC, HALFTONE);
        StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, source, 0, 0, bitmap.bmWidth,
                   bitmap.bmHeight, SRCCOPY);
    }
    // The bitmap must be out of the context before the context is deleted, so that it can be
    // selected again at the next paint.
    SelectObject(source, old);
}

} // namespace tolvex::platform::win32
